#pragma once

#include "number_format.h"
#include "order_math.h"
#include "order_structs.h"

#include <QHash>
#include <QSqlDatabase>
#include <QString>
#include <functional>
#include <random>

class AppContext;

// Storage of the order being edited: the header in d_order, the lines in
// t_order (d_order_temp / t_order_temp for a deferred bill), the order
// numbers of a shift, the checks that header and lines agree, and the
// order arithmetic with the program's number format. UI thread, main
// connection; the caller owns the transaction around a save.
class TDM_WORK_BASE
{
public:
    explicit TDM_WORK_BASE(AppContext& ctx);

    // --- arithmetic -------------------------------------------------------
    void recalc_order(order_header_struct& header, QList<order_table_struct>& lines, bool show_total = false);
    QString format_number(bool no_round, int digits, double value) const;
    NumberFormatRules number_rules() const;

    // --- numbers and barcodes -------------------------------------------------
    QString get_id_out(const QString& table);
    QString get_id_out_by_id(int order_id, const QString& table);
    // A 13-digit order barcode not used by any order yet; empty after three tries.
    QString new_order_barcode();

    // --- storage (each answers the order id, 0 on failure) ----------------------
    int save_to_base(order_header_struct& header, QList<order_table_struct>& lines, bool deferred);
    int save_to_base_table(QList<order_table_struct>& lines, int order_id, bool deferred);
    int save_to_base_table_combo(QList<complex_struct>& contents, int line_id, bool deferred, int order_id);
    int update_to_base(order_header_struct& header, QList<order_table_struct>& new_lines, bool deferred,
                       bool save_lines, bool skip_header = false);
    bool reSum_table(order_header_struct& header, bool deferred);
    bool check_sum(int order_id, bool deferred = false);
    bool set_printed_order(int order_id, const QSqlDatabase& db, bool deferred = false);
    void conduct_order(const QList<order_table_struct>& lines);

    // --- payment ------------------------------------------------------------------
    // Writes a payment to the order inside the caller's transaction: closed 1
    // pays it (close time, payment type, cashier), closed 2 records a
    // prepayment; a split or prepayment becomes t_order_price_type rows.
    // An order already paid is refused ("Счет оплачен!"), so no order is
    // ever paid twice. False after rolling the transaction back.
    bool pay_order(order_header_struct& header, int closed);

    // --- deferred bills ------------------------------------------------------------
    // Deletes a deferred bill, header and lines, in one transaction of its
    // own; any failure rolls both back and is shown. False on failure.
    bool Delete_temp_order(int deferred_id);
    // The same deletes inside a transaction the caller holds open: the
    // payment of a deferred bill deletes it with the payment, so a bill can
    // never be paid and still come back as a tab. On false the caller must
    // roll its whole transaction back.
    bool delete_temp_order_rows(int deferred_id, QString* error);

    // The random source of order barcodes; tests seed it.
    std::mt19937& random() { return random_; }

private:
    QSqlDatabase db() const;
    bool mysql() const;
    std::optional<PositionPercents> position_percents(int discount_id, int item_id, int group_id);
    bool insert_lines(QList<order_table_struct>& lines, int order_id, bool deferred, QString* error,
                      const QString& known_idout = {});
    bool update_header(const order_header_struct& header, const QString& table, QString* error);
    // The order's row under a lock until the transaction ends (the server engine).
    bool lock_order_row(int order_id, const QString& table, QString* error);
    void fail_and_show(const QString& text, const QString& error);

    AppContext& ctx_;
    std::mt19937 random_;
    // t_discount_items of the programme last asked for: item or group -> percents.
    int position_discount_id_ = -1;
    QHash<int, PositionPercents> position_rows_;
    qint64 id_step_ = 0; // the server's auto-increment step (MySQL)
};

// Inserts an order header numbered within its shift (the number is computed
// by the insert itself); the new id, 0 on failure with `error` filled.
int insert_order_header(const QSqlDatabase& conn, const order_header_struct& header, const QString& table,
                        const QString& barcode, int change_id, int idap, int wpid, QString* error);

// Notes are stored without quotes of either kind.
QString note_for_storage(const QString& note);
// The EAN-13 check digit of 12 digits.
int ean13_check_digit(const QString& twelve_digits);
