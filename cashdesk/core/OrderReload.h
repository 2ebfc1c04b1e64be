#pragma once

#include <QDate>
#include <QString>

class AppContext;

// "Перезагрузка счета" without widgets: the closed orders of a number closed
// on a day are marked so that the upload sends them to the back office
// again (on every workplace that used the number that day).
class OrderReload
{
public:
    explicit OrderReload(AppContext& ctx);

    // True when at least one order was marked; says what happened.
    bool reload(const QString& number, const QDate& day);

private:
    AppContext& ctx_;
};
