#pragma once

#include <QString>
#include <QStringList>

class QPushButton;
class QTableWidget;
class QWidget;

// The touch-sized pieces the moving, splitting and waiter's list screens share.
QPushButton* transfer_button(const QString& name, const QString& text, QWidget* parent);
QTableWidget* transfer_grid(const QString& name, const QStringList& captions, int stretched_column, QWidget* parent);
// Fills a grid with rows of texts, one row selected when there are rows.
void fill_transfer_grid(QTableWidget* grid, const QList<QStringList>& rows);
