#pragma once

#include "DeviceLinks.h"
#include "StaffFixture.h"

#include <QStringList>

// A fiscal register that answers as told and counts what it was asked.
class RecordingFiscal : public FiscalRegistration
{
public:
    QString print_fiscal_receipt(int, const QString&) override { return QStringLiteral("ok"); }
    int FR_money(const QString& direction, double amount) override
    {
        money_calls.append(direction + QLatin1Char(' ') + QString::number(amount));
        return money_answer;
    }
    QString x_report() override { return QStringLiteral("ok"); }
    QString z_report() override
    {
        ++z_calls;
        return z_answer;
    }
    int last_document_number() override { return document_number; }

    int money_answer = 1;
    QStringList money_calls;
    QString z_answer = QStringLiteral("ok");
    int z_calls = 0;
    int document_number = -1;
};

// The staff venue with Анна (1) logged in at the cashier desk and the
// recording register plugged in; no shift is open yet.
class DeskDatabaseTest : public StaffDatabaseTest
{
protected:
    void SetUp() override;

    // Opens a shift directly and answers its id.
    int open_shift();
    // An order of the current shift; answers its id.
    int add_order(int idout, int closed, int printed, int employee_id, double sumfromclient = 0, int payment_id = 0,
                  int object_id = 0, double total = 100);
    int status();

    RecordingFiscal fiscal;
};
