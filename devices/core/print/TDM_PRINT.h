#pragma once

#include "DeviceLinks.h"
#include "OrderDocumentData.h"
#include "PrinterBackend.h"
#include "Report.h"
#include "WorkplaceSettings.h"
#include "TDM_WORK_BASE.h"
#include "number_format.h"

#include <QMutexLocker>
#include <QRecursiveMutex>
#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class AppContext;
class RegisterTextPrinter;

// Every non-fiscal paper document of the front office: the pre-bill, the paid
// receipt, kitchen and refusal tickets, the prepayment, deposit, cash in/out,
// request, QR payment and session barcode slips.
//
// Each document is a template of the "reports" folder filled from the
// database and printed on the printer of its kind. Documents are printed one
// at a time (one lock), whether a screen or the print queue thread asks, and
// each gets a report object of its own.
//
// Operations answer an empty text when the document went out (or had
// nothing to print) and the error text otherwise; on the user-interface
// thread the error has been shown, on a worker thread the caller reports it.
class TDM_PRINT : public QObject, public OrderPrinting
{
    Q_OBJECT
public:
    TDM_PRINT(AppContext& ctx, std::unique_ptr<PrinterBackend> printers = nullptr);
    ~TDM_PRINT() override;

    // The system's printers, taken once at creation, and its default printer.
    QStringList list_prn;
    QString default_printer_name;

    PrinterBackend& printers() { return *printers_; }
    // The register used as a text printer when useFRLikePrinter is on (not owned).
    void set_register_printer(RegisterTextPrinter* printer) { register_printer_ = printer; }

    // Loyalty texts left by the loyalty plug-ins for the pre-bill and the receipt.
    void set_loyalty_texts(const QString& precheck, const QString& check);
    // Marks an order's pre-bill printed (the print queue's status 2), as the
    // sales screen does.
    bool set_printed_order(int order_id, const QSqlDatabase& db);

    // The connection the calling worker thread writes the action journal through.
    static void set_thread_log_connection(const QString& connection);

    // --- documents -------------------------------------------------------------
    QString print_order(int order_id, const QString& connection, bool print_note) override;
    QString print_ord_pay(int order_id, const QString& connection, const QString& return_marker, bool print_note,
                          const QString& points_text) override;
    QString print_sub_ord(int order_id, const QString& connection, const QString& kind) override;
    QString printPrepay(int order_id, const QString& connection);
    QString print_depositadd(const QString& client_id, const QString& employee_id, const QString& amount,
                             const QString& connection);
    QString print_cash_operation(const QString& operation, const QString& organisation, const QString& type_in_out,
                                 const QString& number, const QString& comment, const QString& employee,
                                 const QString& amount, const QString& client);
    // Rows: number, name, quantity, price, sum, note.
    bool print_doc_request(const QString& client, const QString& number, const QString& total,
                           const ReportDataset& lines);
    QString print_qrcode(const QString& payload, const QString& amount);
    QString print_tarif_barcode(int order_id);

    // --- labels ------------------------------------------------------------------
    // Price labels of one barcode: owner kind "items" (owner_id is an item, its
    // main barcode) or "shtrih" (owner_id is a row of the extra barcodes).
    // The price is the one of price_list_id, else the menu's or the item's;
    // label_type 0 standard, 1 old and new price, 2 small; each copy is a page.
    // Empty when printed, else why not. Nothing is shown here: a list of
    // labels reports each failed row itself.
    QString print_sticker(int owner_id, const QString& owner_kind, int price_list_id, int copies, int label_type,
                          const QString& printer);
    // The label of one packed item: price, weight or count, sum and its label code.
    QString print_weight_sticker(const QString& item_name, double price, const QString& quantity, double sum,
                                 const QString& label_code, const QString& printer);

signals:
    // A failure beside a document printed on a worker thread, which the
    // operation's answer does not carry (the ticket went out, its lines could
    // not be marked printed), for the screens to show.
    void print_failed(const QString& text);

private:
    // Held while a document is made: one document at a time, each with one
    // copy of the workplace settings taken when it starts, because the
    // user-interface thread may reload them while the print queue's thread
    // prints. A document printed inside another shares its copy.
    class Document
    {
    public:
        explicit Document(TDM_PRINT& print);
        ~Document();
        Document(const Document&) = delete;
        Document& operator=(const Document&) = delete;

    private:
        TDM_PRINT& print_;
        QMutexLocker<QRecursiveMutex> lock_;
    };

    // "pre", "final" or "sub": the printer name of the kind, else the system's default printer.
    QString printer_for_kind(const QString& kind) const;

    // --- text documents for a register used as a printer -------------------------
    // The pre-bill ("pre") or receipt ("post") as text lines.
    QStringList order_text_lines(const OrderHeaderRecord& header, const QList<OrderItemRow>& rows,
                                 const QString& kind) const;
    // A kitchen or refusal ticket as text lines (also what an ESC/POS printer gets).
    QStringList kitchen_text_lines(const QStringList& header, const QList<KitchenLineRow>& rows) const;
    QString print_order_on_ATOL(int order_id, const QString& connection, const QString& kind);
    QString print_sub_ord_on_ATOL(const QStringList& lines);

    NumberFormatRules rules_for(const QString& connection) const;
    bool fill_service_and_discount(Report& report, const OrderHeaderRecord& h, const NumberFormatRules& rules,
                                   const QString& clear_sum_block, QString* e) const;
    QString money(double value, const NumberFormatRules& rules) const;
    QString money_text(const QString& value, const NumberFormatRules& rules) const;
    NumberFormatRules main_rules() const;
    ReportDataset item_dataset(const QList<OrderItemRow>& rows, const NumberFormatRules& rules) const;
    QString items_journal_text(const QString& title, const QList<OrderItemRow>& rows, const NumberFormatRules& rules) const;
    bool load_template(Report& report, const QString& stem, bool has_58, QString* error) const;
    // Prints on `printer`, or into the saved-copies folder by the save_loc_check rule.
    QString output(Report& report, const QString& printer, const QString& title, const QString& copy_suffix,
                   const QStringList& text_lines = {});
    void fill_order_header(Report& report, const OrderHeaderRecord& h, bool guests_block);
    void step(const QString& message, const std::function<bool(QString*)>& action);
    // A failure the operation also answers.
    void report_error(const QString& text);
    // A failure the operation does not answer.
    void report_side_failure(const QString& text);
    void log_error(const QString& text);
    void journal(const QString& text, int type);
    QString resolve_kitchen_printer(const QString& sysname);
    QString print_kitchen_ticket(int order_id, const QString& connection, bool refusal);
    // The price of an item in a price list (0: none), else of the point's menu, else its own.
    double sticker_price(int item_id, int price_list_id, double own_price, QString* error) const;

    AppContext& ctx_;
    TDM_WORK_BASE work_base_;
    std::unique_ptr<PrinterBackend> printers_;
    RegisterTextPrinter* register_printer_ = nullptr;
    QString loyalty_precheck_, loyalty_check_;
    QRecursiveMutex one_document_at_a_time_;
    WorkplaceSettings w_; // the settings of the document being made
    int documents_ = 0;   // documents being made, one inside another
};
