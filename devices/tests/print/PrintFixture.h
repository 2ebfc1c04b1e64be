#pragma once

#include "DatabaseTest.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariantList>

// A small venue for document tests, inserted with plain SQL:
//   point 1 "Кафе у моря" (print name "Кафе \"У моря\"", cash type 1, card type 2)
//   payment types 1 Наличные, 2 Карта, 3 Бонусы
//   employees 1 Анна, 2 О'Брайен;  clients 1 Д'Артаньян (address, phone, info), 2 Мария
//   table 5 "Стол 5"
//   kitchen printers 1 "Кухня" and 2 "Бар" (sysnames set by the test), subdivisions
//   1 Горячий цех and 3 Холодный цех -> printer 1, 2 Бар -> printer 2
//   items 10 Борщ, 11 Плов, 12 Чай, 13 Салат, 14 Компот, 20 Бизнес-ланч (a combo)
class PrintDatabaseTest : public DatabaseTest
{
protected:
    void SetUp() override;

    struct Line
    {
        int item = 0;
        double quantity = 1;
        double price = 0;
        int subdivision = 1;
        QString note;
        int parent = -1; // index of the combo line in the same order
        int printed = 0;
        double discount = 0;
        double service = 0;
    };
    struct Order
    {
        int idout = 101;
        int employee = 1;
        int client = 0;
        int table = 0;
        int guests = 0;
        double discount_percent = 0, service_percent = 0;
        double sum_from_client = 0;
        int paymentid = 0;
        int printed = 0, closed = 0;
        QString note;
        QString barcode;
        QDateTime created = QDateTime(QDate(2026, 3, 14), QTime(12, 30, 5));
        QDateTime paid_at; // dtclose; null while unpaid
        int emp_pay = 0;   // who took the payment
    };

    // Inserts the order and its lines (sums from quantity and price, totals
    // from the lines); line_ids receives the ids of the lines in order.
    int add_order(const Order& order, const QList<Line>& lines, QList<int>* line_ids = nullptr);
    void exec(const QString& statement, const QVariantList& values = {});
    QString value(const QString& statement, const QVariantList& values = {});
    QString connection() { return db().connectionName(); }
};
