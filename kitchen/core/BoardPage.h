#pragma once

#include <QByteArray>

// The page customers' screens open: it connects back to the board server it
// came from and shows the order numbers in "Готовится" and "Готово".
QByteArray board_page_html();
