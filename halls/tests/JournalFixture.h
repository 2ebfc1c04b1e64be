#pragma once

#include "SessionFixture.h"

// The billiard venue of SessionDatabaseTest with a salon: the interfaces
// "Салон" (6), "Регистрация чеков" (7) and "Мастер" (8), and the masters
//   11 Зоя (7)   12 Жанна (8)   13 Ирина (7, another workplace)   14 Карина (7, deleted)
//   15 Лидия (7, not a system user)
// the clients 21 "Иванова Мария" (+7 900 111-22-33), 22 "иванов Пётр", 23 "Petrov Ivan"
// and the working day 09:00-23:00. The clock stands at Monday 2026-12-14 10:00.
class JournalDatabaseTest : public SessionDatabaseTest
{
protected:
    void SetUp() override;
    // A stored booking; its id.
    int book(const QString& start, const QString& end, int employee, int object, int client = 21, const QString& note = {});
    int count(const QString& where = QStringLiteral("1 = 1"));
    static QDate today() { return QDate(2026, 12, 14); }
};
