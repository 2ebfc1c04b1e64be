#pragma once

#include "GameSessions.h"
#include "HallMap.h"
#include "OrderFixture.h"
#include "PowerRelay.h"
#include "TDM_WORK_BASE.h"

#include <memory>

// The order venue with a billiard room: hall 1 "Бильярдная" with object 10
// "Бильярд 1" on relay channel 2 and object 11 "Бильярд 2" (no relay), the
// time item 6, tariff 1 at 100 per 60 minutes and tariff 2 at 120 per 60
// with a Monday 18:00-23:00 window at 300 per 60. The clock stands at
// Monday 2026-12-14 10:00; the relay is the emulated one and is in use.
class SessionDatabaseTest : public OrderDatabaseTest
{
protected:
    void SetUp() override;
    // A new open order of the logged-in waiter; its id.
    int new_order(int object_id = 0);
    QVariant value(const QString& statement, const QVariantList& values = {});

    std::unique_ptr<TDM_WORK_BASE> work;
    EmulatedRelay relay;
    std::unique_ptr<RelaySwitch> relay_switch;
    std::unique_ptr<GameSessions> sessions;
    std::unique_ptr<HallMap> map;
    static QDateTime monday(int hour, int minute) { return QDateTime(QDate(2026, 12, 14), QTime(hour, minute)); }
};
