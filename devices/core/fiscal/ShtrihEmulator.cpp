/*
 * Emulates the Shtrih-M register for the automation interface. perform dispatches each lower-case
 * method name to a handler that returns a result code, and describe turns that code into text.
 * Shift, open document, drawer cash, shift totals and the interrupted-print and pending-cut flags
 * are written by save_extra and read back by load_extra. connected_ is not among the saved fields.
 * Closing, cancelling, cash movements and reports call save_state before printing, so the saved
 * state holds the operation even if the paper does not follow. mode() derives ECRMode from the
 * flags, and force_mode sets flags until mode() reads the requested value.
 */
#include "ShtrihEmulator.h"

#include "Clock.h"
#include "money.h"
#include "tape_layout.h"

using namespace tape_layout;

ShtrihEmulator::ShtrihEmulator(const QString& state_dir, const Clock& clock)
    : EmulatedDevice(QStringLiteral("shtrih"), state_dir, clock)
{
    // Loading at construction lets a new emulator carry on from the saved state rather than from
    // the defaults.
    load_state();
}

QString ShtrihEmulator::describe(int code) const
{
    switch (code) {
    case kOk: return QStringLiteral("Ошибок нет");
    case kNoConnection: return QStringLiteral("Нет связи");
    case kPaymentsBelowTotal: return QStringLiteral("Сумма всех типов оплаты меньше итога чека");
    case kNotEnoughCash: return QStringLiteral("Не хватает наличности в кассе");
    case kDocumentOpen: return QStringLiteral("Открыт чек - операция невозможна");
    case kShiftOver24Hours: return QStringLiteral("Смена превысила 24 часа");
    case kWaitingContinuePrint: return QStringLiteral("Ожидание команды продолжения печати");
    case kNoPaper: return QStringLiteral("Нет чековой ленты");
    case kNotInThisMode: return QStringLiteral("Команда не поддерживается в данном режиме");
    default: return QStringLiteral("Неизвестная ошибка");
    }
}

bool ShtrihEmulator::over_24_hours() const
{
    // The test is strictly greater than 86400 seconds. A shift started exactly 24 hours ago still
    // counts as open, while one started 25 hours ago (90000 s) is over.
    return shift_open_ && shift_started_.secsTo(clock_.now()) > 24 * 3600;
}

// The checks run in priority order. A stuck mode wins, then interrupted printing (12), a pending
// cut (113), an open document (8) and a closed shift (4). An open document with interrupted
// printing therefore reads 12.
int ShtrihEmulator::mode() const
{
    if (stuck_mode_ >= 0)
        return stuck_mode_;
    if (print_interrupted_)
        return 12;
    if (cut_pending_)
        return 113;
    if (document_open_)
        return 8;
    if (!shift_open_)
        return 4;
    return over_24_hours() ? 3 : 2;
}

void ShtrihEmulator::force_mode(int mode)
{
    // The stuck mode is cleared first, so forcing a known mode replaces an earlier unknown one.
    // Flags that a case does not touch stay as they are. For example, forcing 2 while a document
    // is open still reads 8.
    stuck_mode_ = -1;
    switch (mode) {
    case 2:
        shift_open_ = true;
        shift_started_ = clock_.now();
        break;
    case 3:
        shift_open_ = true;
        // Backdating the start by 25 hours makes over_24_hours true at once.
        shift_started_ = clock_.now().addSecs(-25 * 3600);
        break;
    case 4: shift_open_ = false; break;
    case 8:
        if (!shift_open_) {
            shift_open_ = true;
            shift_started_ = clock_.now();
        }
        document_open_ = true;
        document_kind_ = QStringLiteral("sale");
        document_total_ = 0;
        break;
    case 12:
    // Forcing 88 sets the same flag as 12, so mode() then reports 12, not 88.
    case 88: print_interrupted_ = true; break;
    case 113: cut_pending_ = true; break;
    default: stuck_mode_ = mode; break;
    }
    save_state();
}

QVariant ShtrihEmulator::computed_property(const QString& name)
{
    if (name == QLatin1String("ecrmode"))
        return mode();
    return {};
}

// Only connect, disconnect and showproperties work without a connection. Status, wait, continue,
// cut, drawer and cancel work while printing is interrupted. Every method from printstring onward
// answers kWaitingContinuePrint until ContinuePrint clears the flag.
int ShtrihEmulator::perform(const QString& method, const QVariantList&)
{
    if (method == QLatin1String("connect")) {
        connected_ = true;
        return kOk;
    }
    if (method == QLatin1String("disconnect")) {
        connected_ = false;
        return kOk;
    }
    if (method == QLatin1String("showproperties"))
        return kOk;
    if (!connected_)
        return kNoConnection;

    if (method == QLatin1String("getshortecrstatus") || method == QLatin1String("waitforprinting"))
        return kOk;
    if (method == QLatin1String("continueprint")) {
        print_interrupted_ = false;
        save_state();
        return kOk;
    }
    if (method == QLatin1String("cutcheck")) {
        // A cut is refused while printing waits. Once it goes through, it prints the cut mark and
        // clears the pending cut.
        if (print_interrupted_)
            return kWaitingContinuePrint;
        print(cut_mark());
        cut_pending_ = false;
        save_state();
        return kOk;
    }
    if (method == QLatin1String("opendrawer")) {
        ++drawer_openings_;
        save_state();
        return kOk;
    }
    if (method == QLatin1String("cancelcheck"))
        return cancel_check();

    // Everything below prints.
    if (print_interrupted_)
        return kWaitingContinuePrint;
    if (method == QLatin1String("printstring")) {
        print(text_prop(QStringLiteral("StringForPrinting")));
        return kOk;
    }
    if (method == QLatin1String("printwidestring")) {
        // Double width: half as many characters fit on a line.
        print(text_prop(QStringLiteral("StringForPrinting")).toUpper());
        return kOk;
    }
    if (method == QLatin1String("feeddocument")) {
        // A StringQuantity of zero, a negative one or a missing one still feeds a single line.
        const int n = std::max(1, int_prop(QStringLiteral("StringQuantity")));
        print(QStringList(n, QString()));
        return kOk;
    }
    if (method == QLatin1String("sale"))
        return register_position(QStringLiteral("sale"));
    if (method == QLatin1String("returnsale"))
        return register_position(QStringLiteral("return"));
    if (method == QLatin1String("buy"))
        return register_position(QStringLiteral("buy"));
    if (method == QLatin1String("closecheck"))
        return close_check();
    if (method == QLatin1String("cashincome"))
        return cash_movement(true);
    if (method == QLatin1String("cashoutcome"))
        return cash_movement(false);
    if (method == QLatin1String("printreportwithoutcleaning"))
        return report(false);
    if (method == QLatin1String("printreportwithcleaning"))
        return report(true);
    return kNotInThisMode;
}

int ShtrihEmulator::register_position(const QString& kind)
{
    // The 24-hour check comes before the document check. An expired shift therefore refuses
    // positions even for a receipt that is already open.
    if (over_24_hours())
        return kShiftOver24Hours;
    if (document_open_ && document_kind_ != kind)
        return kDocumentOpen;
    if (!shift_open_) {
        shift_open_ = true;
        shift_started_ = clock_.now();
    }
    // The first position opens the shift if needed, opens the document of this kind and prints its
    // heading once. Later positions of the same kind only add to it.
    if (!document_open_) {
        document_open_ = true;
        document_kind_ = kind;
        document_total_ = 0;
        print(kind == QLatin1String("sale")     ? QStringLiteral("ПРОДАЖА")
              : kind == QLatin1String("return") ? QStringLiteral("ВОЗВРАТ ПРОДАЖИ")
                                                : QStringLiteral("ПОКУПКА"));
    }
    const double quantity = number_prop(QStringLiteral("Quantity"));
    const double price = number_prop(QStringLiteral("Price"));
    // Each line sum is rounded half-even to cents before it is added. For example, 0.5 × 0.25 =
    // 0.125 becomes 0.12, and the running total is rounded again after each addition.
    const double sum = round_half_even(quantity * price, 2);
    document_total_ = round_half_even(document_total_ + sum, 2);
    const QString name = text_prop(QStringLiteral("StringForPrinting"));
    // An empty name prints no line, and a long name is cut to the tape width.
    if (!name.isEmpty())
        print(name.left(kWidth));
    print(columns(QString::number(quantity, 'g', 10) + QStringLiteral(" X ") + amount(price),
                  '=' + amount(sum)));
    save_state();
    return kOk;
}

// Summ1 to Summ4 are added together and rounded before they are compared with the total. For
// example, with a total of 100, Summ1 50 and Summ2 70 give change of 20, which is within the cash
// and is accepted. Summ1 10 and Summ2 110 also give change of 20, but that exceeds the 10 in cash
// and answers kPaymentsBelowTotal.
int ShtrihEmulator::close_check()
{
    if (!document_open_)
        return kNotInThisMode;
    const double cash = number_prop(QStringLiteral("Summ1"));
    double paid = 0;
    for (const char* name : {"Summ1", "Summ2", "Summ3", "Summ4"})
        paid += number_prop(QLatin1String(name));
    paid = round_half_even(paid, 2);
    if (paid < document_total_)
        return kPaymentsBelowTotal;
    const double change = round_half_even(paid - document_total_, 2);
    if (change > cash)
        return kPaymentsBelowTotal; // change is given in cash only

    // The fiscal memory first, the paper after: a crash while printing
    // leaves the sale registered (a real register prints it when it is back),
    // never a printed receipt the register does not hold.
    const double total = document_total_;
    // The document number is drawn before the state changes.
    const int number = next_document_number(document_kind_, total);
    const double cash_part = cash - change;
    // Only the cash part net of change moves the drawer. Every kind other than sale, including
    // buy, takes that part out and is added to shift_returns_.
    if (document_kind_ == QLatin1String("sale")) {
        cash_ += cash_part;
        shift_sales_ += total;
        ++sale_receipts_;
    } else {
        cash_ -= cash_part;
        shift_returns_ += total;
    }
    document_open_ = false;
    document_total_ = 0;
    save_state();

    QStringList paper{columns(QStringLiteral("ИТОГ"), '=' + amount(total))};
    // Each payment line appears only when its amount is positive.
    if (cash > 0)
        paper << columns(QStringLiteral("НАЛИЧНЫМИ"), '=' + amount(cash));
    const double card = number_prop(QStringLiteral("Summ2"));
    if (card > 0)
        paper << columns(QStringLiteral("КАРТОЙ"), '=' + amount(card));
    if (change > 0)
        paper << columns(QStringLiteral("СДАЧА"), '=' + amount(change));
    paper << columns(QStringLiteral("ДОК. №"), QString::number(number)) << cut_mark();
    print(paper);
    return kOk;
}

int ShtrihEmulator::cancel_check()
{
    // With no document open, cancelling is a successful no-op and takes no document number.
    if (!document_open_)
        return kOk;
    if (print_interrupted_)
        return kWaitingContinuePrint;
    // The annulment takes its own document number, and the document is closed and saved before the
    // paper prints.
    const int number = next_document_number(QStringLiteral("annulled"));
    document_open_ = false;
    document_total_ = 0;
    save_state();
    print(QStringList{QStringLiteral("ЧЕК АННУЛИРОВАН"), columns(QStringLiteral("ДОК. №"), QString::number(number)), cut_mark()});
    return kOk;
}

int ShtrihEmulator::cash_movement(bool income)
{
    if (document_open_)
        return kDocumentOpen;
    if (over_24_hours())
        return kShiftOver24Hours;
    // For example, with 100 in the drawer a payout of 150 answers kNotEnoughCash and leaves the
    // shift untouched. An income, or a payout that fits, opens a closed shift first.
    const double sum = round_half_even(number_prop(QStringLiteral("Summ1")), 2);
    if (!income && sum > cash_)
        return kNotEnoughCash;
    if (!shift_open_) {
        shift_open_ = true;
        shift_started_ = clock_.now();
    }
    cash_ = round_half_even(cash_ + (income ? sum : -sum), 2);
    const int number = next_document_number(income ? QStringLiteral("cash_in") : QStringLiteral("cash_out"), sum);
    save_state();
    print(QStringList{income ? QStringLiteral("ВНЕСЕНИЕ") : QStringLiteral("ВЫПЛАТА"), columns(QStringLiteral("СУММА"), '=' + amount(sum)),
                      columns(QStringLiteral("ДОК. №"), QString::number(number)), cut_mark()});
    return kOk;
}

int ShtrihEmulator::report(bool cleaning)
{
    if (document_open_)
        return kDocumentOpen;
    // An X report is allowed with the shift closed. A Z report needs an open shift.
    if (cleaning && !shift_open_)
        return kNotInThisMode;
    // The report's document number is drawn while the paper is built, before the Z report resets
    // the totals.
    const QStringList paper{cleaning ? QStringLiteral("СУТОЧНЫЙ ОТЧЕТ С ГАШЕНИЕМ") : QStringLiteral("СУТОЧНЫЙ ОТЧЕТ БЕЗ ГАШЕНИЯ"),
                            columns(QStringLiteral("ПРОДАЖИ"), '=' + amount(shift_sales_)),
                            columns(QStringLiteral("ВОЗВРАТЫ"), '=' + amount(shift_returns_)),
                            columns(QStringLiteral("НАЛИЧНОСТЬ"), '=' + amount(cash_)),
                            columns(QStringLiteral("ДОК. №"), QString::number(next_document_number(
                                                                   cleaning ? QStringLiteral("z_report") : QStringLiteral("x_report")))),
                            cut_mark()};
    // A Z report resets the shift totals but keeps the drawer cash and sale_receipts_.
    if (cleaning) {
        shift_open_ = false;
        shift_sales_ = shift_returns_ = 0;
    }
    save_state();
    print(paper);
    return kOk;
}

void ShtrihEmulator::save_extra(QJsonObject& s) const
{
    // These keys must match those in load_extra. shift_started is stored as an ISO text date.
    s.insert(QStringLiteral("shift_open"), shift_open_);
    s.insert(QStringLiteral("shift_started"), shift_started_.toString(Qt::ISODate));
    s.insert(QStringLiteral("document_open"), document_open_);
    s.insert(QStringLiteral("document_kind"), document_kind_);
    s.insert(QStringLiteral("document_total"), document_total_);
    s.insert(QStringLiteral("print_interrupted"), print_interrupted_);
    s.insert(QStringLiteral("cut_pending"), cut_pending_);
    s.insert(QStringLiteral("cash"), cash_);
    s.insert(QStringLiteral("shift_sales"), shift_sales_);
    s.insert(QStringLiteral("sale_receipts"), sale_receipts_);
    s.insert(QStringLiteral("shift_returns"), shift_returns_);
    s.insert(QStringLiteral("drawer_openings"), drawer_openings_);
}

void ShtrihEmulator::load_extra(const QJsonObject& s)
{
    // Keys that are missing from the saved object load as false, zero or empty, which reads as a
    // closed shift with nothing open.
    shift_open_ = s.value(QStringLiteral("shift_open")).toBool();
    shift_started_ = QDateTime::fromString(s.value(QStringLiteral("shift_started")).toString(), Qt::ISODate);
    document_open_ = s.value(QStringLiteral("document_open")).toBool();
    document_kind_ = s.value(QStringLiteral("document_kind")).toString();
    document_total_ = s.value(QStringLiteral("document_total")).toDouble();
    print_interrupted_ = s.value(QStringLiteral("print_interrupted")).toBool();
    cut_pending_ = s.value(QStringLiteral("cut_pending")).toBool();
    cash_ = s.value(QStringLiteral("cash")).toDouble();
    shift_sales_ = s.value(QStringLiteral("shift_sales")).toDouble();
    sale_receipts_ = s.value(QStringLiteral("sale_receipts")).toInt();
    shift_returns_ = s.value(QStringLiteral("shift_returns")).toDouble();
    drawer_openings_ = s.value(QStringLiteral("drawer_openings")).toInt();
}
