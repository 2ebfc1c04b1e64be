#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>

class AppContext;

// One receipt the master registered in the shift.
struct SalonReceipt
{
    int order_id = 0;
    int idout = 0;
    double total = 0;
    QString total_text; // rounded to whole units
    QString created, registered;
};

// One line of a receipt.
struct SalonReceiptLine
{
    QString name;
    QString amount;
    QString type;      // "Услуга" or "Товар"
    QString part_of;   // the parent line's name for a sub-line
    QString percent;   // the master's personal percent, or "Общий"
};

// The shift's totals of the master, as the salon report computes them.
struct SalonTotals
{
    QString materials, services, goods, earned, receipts;
};

// The outcome of a scanned barcode.
enum class ClaimResult { Claimed, NotFound, AlreadyMine, Others, Failed };

// The salon register (TFM_SALON_REGISTER without its widgets): a master
// claims the receipts of his services by their barcodes and sees what he
// earned in the current shift.
class SalonRegister
{
public:
    explicit SalonRegister(AppContext& ctx);

    QString employee_caption() const;
    QString service_percent_caption() const; // "Процент с услуг: " + percent + "%"
    QString item_percent_caption() const;    // "Процент с товаров: " + percent + "%"

    // Enter in the barcode box: the message for every outcome but a claim.
    ClaimResult scan(const QString& barcode);
    // The claim itself on `db`: one conditional update, so that of two
    // masters scanning one receipt at once exactly one gets it.
    static ClaimResult claim(const QSqlDatabase& db, const QString& barcode, int employee_id, QString* error);

    // Rereads the header, the receipts of the shift and the totals.
    bool refresh();
    const QList<SalonReceipt>& receipts() const { return receipts_; }
    QList<SalonReceiptLine> lines(int order_id) const;
    const SalonTotals& totals() const { return totals_; }

private:
    AppContext& ctx_;
    QString employee_name_;
    double service_percent_ = 0, item_percent_ = 0;
    QList<SalonReceipt> receipts_;
    SalonTotals totals_;
};
