#pragma once

#include "DatabaseTest.h"
#include "EmulatedBackend.h"
#include "FiscalDeviceFactory.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariantList>
#include <memory>

// A small venue on a fresh database with the emulated devices in its data
// folder:
//   point 1 (info string "Спасибо, ждём вас снова!", cash type 1, card type 2)
//   payment types 1 Наличные, 2 Карта, 3 Бонусы; employee 1 Анна; client 1 Мария
//   items 10 Борщ, 11 Плов, 12 Чай
// The clock stands at 14.03.2026 13:00:00; the workplace uses a register (Shtrih).
class FiscalDbTest : public DatabaseTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    struct Line
    {
        int item = 10;
        double quantity = 1;
        double price = 0;
        int printed = 1; // 0: still waits for the kitchen
    };
    struct Split
    {
        int type = 1;
        double sum = 0;
        int isgroup = 0;
    };
    struct Order
    {
        int idout = 101;
        int client = 0;
        double sum_from_client = 0;
        int paymentid = 1;
        double service_percent = 0, service_sum = 0;
        double discount_percent = 0, discount_sum = 0;
        QList<Line> lines;
        QList<Split> split;
        std::optional<double> total; // default: lines + service - discount
    };

    int add_order(const Order& order);
    void exec(const QString& statement, const QVariantList& values = {});
    QString value(const QString& statement, const QVariantList& values = {});

public:
    // Reached by the arrangements of case tables too.
    AppContext& app() { return ctx(); }
    FiscalRegisters& registers() { return factory->registers(); }
    EmulatedBackend& emulators() { return *backend; }

protected:

    EmulatedBackend* backend = nullptr;
    std::unique_ptr<FiscalDeviceFactory> factory;
};

// The same devices without a database.
class FiscalDeviceTest : public ::testing::Test
{
protected:
    void SetUp() override;

    AppContext& ctx() { return test.ctx(); }
    FiscalRegisters& registers() { return factory->registers(); }

    TestContext test;
    EmulatedBackend* backend = nullptr;
    std::unique_ptr<FiscalDeviceFactory> factory;
};

// `left`, dots, `right` in 32 characters, written out for expectations.
QString dots(const QString& left, const QString& right);
QString spaced(const QString& left, const QString& right);
