#pragma once

#include "DatabaseTest.h"

#include <QSqlDatabase>
#include <QString>

class AppContext;

// A small venue for login tests: point 1 "Кафе у моря" with workplace 7 and
// employees whose codes are their digits repeated:
//   1111 Анна   cashier and waiter        2222 Борис  waiter only
//   3333 Вера   not a system user         4444 Глеб   works on another workplace
//   5555 Дина   no interfaces             6666 Егор   deleted
// The run's idap and wpid are set to the point and the workplace.
void seed_staff(AppContext& ctx, const QSqlDatabase& db);

// A database test on the structure the back office delivers, with the venue
// above seeded.
class StaffDatabaseTest : public DatabaseTest
{
protected:
    void SetUp() override;
    // Executes a statement that the test relies on.
    void exec(const QString& statement, const QVariantList& values = {});
};
