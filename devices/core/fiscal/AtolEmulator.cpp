/*
 * Emulates a cash register's fiscal driver. perform takes a method name, reads its arguments from
 * properties set beforehand, prints tape lines and returns one of the k-codes that describe turns
 * into text. Mode 1 allows sales, returns, payments and cash movements, mode 2 the report without
 * closing and mode 3 the closing report. Mode 0 is reached by resetmode or after any report.
 * document_ is 0 with no receipt open, 1 for a sale and 2 for a return. Every change of session,
 * receipt or cash is written through save_extra, and the constructor reads it back, so a new
 * instance carries on the same shift.
 */
#include "AtolEmulator.h"

#include "Clock.h"
#include "money.h"
#include "tape_layout.h"

using namespace tape_layout;

// The state is loaded in the constructor, so an open receipt or shift survives a restart of the
// emulator.
AtolEmulator::AtolEmulator(const QString& state_dir, const Clock& clock, QString registration_password,
                           QString x_password)
    : EmulatedDevice(QStringLiteral("atol"), state_dir, clock)
    , registration_password_(std::move(registration_password))
    , x_password_(std::move(x_password))
{
    load_state();
}

QString AtolEmulator::describe(int code) const
{
    switch (code) {
    case kOk: return QStringLiteral("Ошибок нет");
    case kNoConnection: return QStringLiteral("Нет связи");
    case kNotInThisMode: return QStringLiteral("Команда не разрешена в данном режиме");
    case kWrongPassword: return QStringLiteral("Неверный пароль");
    case kDocumentOpen: return QStringLiteral("Чек уже открыт - операция невозможна");
    case kNoDocument: return QStringLiteral("Чек не открыт - операция невозможна");
    case kShiftOver24Hours: return QStringLiteral("Смена превысила 24 часа");
    case kNotEnoughCash: return QStringLiteral("Недостаточно наличности в кассе");
    default: return QStringLiteral("Неизвестная ошибка");
    }
}

// Only an open shift can be over. The test is strictly greater, so exactly 24 hours still passes.
bool AtolEmulator::over_24_hours() const
{
    return session_open_ && session_started_.secsTo(clock_.now()) > 24 * 3600;
}

// Moves the shift's start 25 hours back. The next sale, return or cash movement in that shift then
// returns kShiftOver24Hours.
void AtolEmulator::expire_session()
{
    session_open_ = true;
    session_started_ = clock_.now().addSecs(-25 * 3600);
    save_state();
}

void AtolEmulator::open_session()
{
    session_open_ = true;
    session_started_ = clock_.now();
    save_state();
}

// "checkstate" gives the kind of open receipt, 0, 1 or 2. Any name not listed here gives an empty
// QVariant.
QVariant AtolEmulator::computed_property(const QString& name)
{
    if (name == QLatin1String("checkstate"))
        return document_;
    if (name == QLatin1String("sessionopened"))
        return session_open_;
    return {};
}

int AtolEmulator::perform(const QString& method, const QVariantList&)
{
    // The properties dialog is answered even on a disabled device. Every other method needs
    // DeviceEnabled.
    if (method == QLatin1String("showproperties"))
        return kOk;
    if (!prop(QStringLiteral("DeviceEnabled")).toBool())
        return kNoConnection;

    // GetStatus reads the state; Connect is accepted for drivers' sake (enabling connects).
    if (method == QLatin1String("getstatus") || method == QLatin1String("connect"))
        return kOk;
    // Dropping to mode 0 needs no password and is always allowed. With a receipt open, only modes
    // 0 and 1 pass. For example, asking for mode 3 during a sale returns kDocumentOpen before the
    // password is looked at. Mode 2 is checked against the X password, and any other nonzero mode
    // against the registration password.
    if (method == QLatin1String("setmode")) {
        const int wanted = int_prop(QStringLiteral("Mode"));
        const QString password = text_prop(QStringLiteral("Password"));
        if (wanted != 0 && document_ != 0 && wanted != 1)
            return kDocumentOpen;
        const QString& expected = wanted == 2 ? x_password_ : registration_password_;
        if (wanted != 0 && password != expected)
            return kWrongPassword;
        mode_ = wanted;
        return kOk;
    }
    if (method == QLatin1String("resetmode")) {
        mode_ = 0;
        return kOk;
    }
    if (method == QLatin1String("printstring")) {
        print(text_prop(QStringLiteral("Caption")));
        return kOk;
    }
    // Both cuts put the same cut mark on the tape.
    if (method == QLatin1String("partialcut") || method == QLatin1String("fullcut")) {
        print(cut_mark());
        return kOk;
    }
    if (method == QLatin1String("cancelcheck"))
        return cancel_check();
    if (method == QLatin1String("registration"))
        return register_position(1);
    if (method == QLatin1String("return"))
        return register_position(2);
    if (method == QLatin1String("delivery"))
        return delivery(false);
    if (method == QLatin1String("closecheck"))
        return delivery(true);
    if (method == QLatin1String("cashincome"))
        return cash_movement(true);
    if (method == QLatin1String("cashoutcome"))
        return cash_movement(false);
    if (method == QLatin1String("report"))
        return report();
    // Any method name not matched above is refused as not allowed in this mode.
    return kNotInThisMode;
}

// kind is 1 for a sale and 2 for a return. The checks run in order: mode 1, then the 24-hour
// limit, then a receipt of the other kind. A shift closed by a report is reopened by the first
// position. The first position also opens the receipt and prints its heading. Then quantity times
// price is rounded half-even to 2 places and added to the total: 2 × 150.5 adds 301.
int AtolEmulator::register_position(int kind)
{
    if (mode_ != 1)
        return kNotInThisMode;
    if (over_24_hours())
        return kShiftOver24Hours;
    if (document_ != 0 && document_ != kind)
        return kDocumentOpen;
    if (!session_open_)
        open_session();
    if (document_ == 0) {
        document_ = kind;
        document_total_ = 0;
        document_paid_ = 0;
        print(kind == 1 ? QStringLiteral("ПРОДАЖА") : QStringLiteral("ВОЗВРАТ ПРОДАЖИ"));
    }
    const double quantity = number_prop(QStringLiteral("Quantity"));
    const double price = number_prop(QStringLiteral("Price"));
    const double sum = round_half_even(quantity * price, 2);
    document_total_ = round_half_even(document_total_ + sum, 2);
    const QString name = text_prop(QStringLiteral("Name"));
    // A position without a name prints only its amount line. A longer name is cut to the tape
    // width.
    if (!name.isEmpty())
        print(name.left(kWidth));
    print(columns(QString::number(quantity, 'g', 10) + QStringLiteral(" X ") + amount(price), '=' + amount(sum)));
    save_state();
    return kOk;
}

// closecheck pays what is still owed, never less than zero. delivery pays the Price property. Only
// cash may go over the total. With a total of 100 and nothing paid, 120 paid electronically is
// refused, while 120 in cash closes the receipt with 20 change.
int AtolEmulator::delivery(bool pay_rest)
{
    if (mode_ != 1)
        return kNotInThisMode;
    if (document_ == 0)
        return kNoDocument;
    const int type_close = int_prop(QStringLiteral("TypeClose"));
    const double sum = pay_rest ? std::max(0.0, document_total_ - document_paid_)
                                : round_half_even(number_prop(QStringLiteral("Price")), 2);
    if (type_close != 0 && document_paid_ + sum > document_total_)
        return kNotInThisMode; // only cash gives change
    document_paid_ = round_half_even(document_paid_ + sum, 2);
    print(columns(type_close == 0 ? QStringLiteral("НАЛИЧНЫМИ") : QStringLiteral("ЭЛЕКТРОННЫМИ"), '=' + amount(sum)));
    if (document_paid_ >= document_total_)
        close_document(document_paid_, round_half_even(document_paid_ - document_total_, 2), type_close);
    else
        save_state();
    return kOk;
}

// Only a cash closing changes the drawer, and only by what stays in it: paid minus change. A sale
// adds it and a return takes it out, so total 100, paid 120, change 20 adds 100. The session
// totals grow by the receipt total.
void AtolEmulator::close_document(double paid, double change, int type_close)
{
    print(columns(QStringLiteral("ИТОГ"), '=' + amount(document_total_)));
    if (change > 0)
        print(columns(QStringLiteral("СДАЧА"), '=' + amount(change)));
    const int number = next_document_number(document_ == 1 ? QStringLiteral("sale") : QStringLiteral("return"), document_total_);
    print(columns(QStringLiteral("ДОК. №"), QString::number(number)));
    if (type_close == 0) {
        const double cash_part = paid - change;
        cash_ = round_half_even(cash_ + (document_ == 1 ? cash_part : -cash_part), 2);
    }
    if (document_ == 1)
        session_sales_ += document_total_;
    else
        session_returns_ += document_total_;
    document_ = 0;
    document_total_ = document_paid_ = 0;
    save_state();
}

// With no receipt open, the cancel succeeds in any mode and prints nothing.
int AtolEmulator::cancel_check()
{
    if (document_ == 0)
        return kOk;
    if (mode_ != 1)
        return kNotInThisMode;
    print(QStringLiteral("ЧЕК АННУЛИРОВАН"));
    const int number = next_document_number(QStringLiteral("annulled"));
    print(columns(QStringLiteral("ДОК. №"), QString::number(number)));
    document_ = 0;
    document_total_ = document_paid_ = 0;
    save_state();
    return kOk;
}

// A payout larger than the cash in the drawer is refused: with 50 in cash, a payout of 80 returns
// kNotEnoughCash. Each movement prints a numbered document and opens a closed shift first.
int AtolEmulator::cash_movement(bool income)
{
    if (mode_ != 1)
        return kNotInThisMode;
    if (document_ != 0)
        return kDocumentOpen;
    if (over_24_hours())
        return kShiftOver24Hours;
    const double sum = round_half_even(number_prop(QStringLiteral("Summ")), 2);
    if (!income && sum > cash_)
        return kNotEnoughCash;
    if (!session_open_)
        open_session();
    cash_ = round_half_even(cash_ + (income ? sum : -sum), 2);
    print(income ? QStringLiteral("ВНЕСЕНИЕ") : QStringLiteral("ВЫПЛАТА"));
    print(columns(QStringLiteral("СУММА"), '=' + amount(sum)));
    const int number = next_document_number(income ? QStringLiteral("cash_in") : QStringLiteral("cash_out"), sum);
    print(columns(QStringLiteral("ДОК. №"), QString::number(number)));
    save_state();
    return kOk;
}

// ReportType 1 is the closing report and needs mode 3. Type 2 needs mode 2. Any other type is
// refused. The closing report ends the shift and zeroes sales and returns, but the cash stays.
// After any report the mode falls back to 0.
int AtolEmulator::report()
{
    const int type = int_prop(QStringLiteral("ReportType"));
    const bool z = type == 1;
    if ((z && mode_ != 3) || (type == 2 && mode_ != 2) || (!z && type != 2))
        return kNotInThisMode;
    print(z ? QStringLiteral("ОТЧЕТ С ГАШЕНИЕМ") : QStringLiteral("ОТЧЕТ БЕЗ ГАШЕНИЯ"));
    print(columns(QStringLiteral("ПРОДАЖИ"), '=' + amount(session_sales_)));
    print(columns(QStringLiteral("ВОЗВРАТЫ"), '=' + amount(session_returns_)));
    print(columns(QStringLiteral("НАЛИЧНОСТЬ"), '=' + amount(cash_)));
    const int number = next_document_number(z ? QStringLiteral("z_report") : QStringLiteral("x_report"));
    print(columns(QStringLiteral("ДОК. №"), QString::number(number)));
    print(cut_mark());
    if (z) {
        session_open_ = false;
        session_sales_ = session_returns_ = 0;
    }
    mode_ = 0;
    save_state();
    return kOk;
}

// The keys written here are the ones load_extra reads. The shift start is stored as an ISO date
// text.
void AtolEmulator::save_extra(QJsonObject& s) const
{
    s.insert(QStringLiteral("session_open"), session_open_);
    s.insert(QStringLiteral("session_started"), session_started_.toString(Qt::ISODate));
    s.insert(QStringLiteral("document"), document_);
    s.insert(QStringLiteral("document_total"), document_total_);
    s.insert(QStringLiteral("document_paid"), document_paid_);
    s.insert(QStringLiteral("cash"), cash_);
    s.insert(QStringLiteral("session_sales"), session_sales_);
    s.insert(QStringLiteral("session_returns"), session_returns_);
}

// A missing key reads as false, zero or an invalid date, which leaves no shift and no receipt
// open.
void AtolEmulator::load_extra(const QJsonObject& s)
{
    session_open_ = s.value(QStringLiteral("session_open")).toBool();
    session_started_ = QDateTime::fromString(s.value(QStringLiteral("session_started")).toString(), Qt::ISODate);
    document_ = s.value(QStringLiteral("document")).toInt();
    document_total_ = s.value(QStringLiteral("document_total")).toDouble();
    document_paid_ = s.value(QStringLiteral("document_paid")).toDouble();
    cash_ = s.value(QStringLiteral("cash")).toDouble();
    session_sales_ = s.value(QStringLiteral("session_sales")).toDouble();
    session_returns_ = s.value(QStringLiteral("session_returns")).toDouble();
}
