#pragma once

#include <QList>
#include <QString>
#include <functional>
#include <utility>

class AppContext;

// Money put on a client's deposit at the back office
// ("/front/php_local/add_client_deposit.php"), then its slip. Nothing
// changes locally before the back office confirmed. Each top-up carries a
// key of its own, kept while the dialog retries it, so an answer lost on the
// way never credits the client twice.
class DepositTopUp
{
public:
    using Fields = QList<std::pair<QString, QString>>;
    // POSTs form fields; the answer's text, or an empty text with `error` set when the request failed.
    using Post = std::function<QString(const QString& path, const Fields& fields, QString* error)>;

    explicit DepositTopUp(AppContext& ctx);

    Post post;
    std::function<bool()> online;
    // Prints the top-up slip; an empty answer when printed, else the error text.
    std::function<QString(int client_id, double amount)> print_slip;

    // Asks "Вы уверены, …", then add_client_deposit. True when credited.
    bool top_up(int client_id, const QString& client_name, double amount);
    // The checks, the request and, on "ok", the local copy, the message and the slip.
    bool add_client_deposit(int client_id, const QString& client_name, double amount);

    // Whether the client takes part in the deposit system: a t_discount_clients
    // row for the client or for its folder.
    bool in_deposit_system(int client_id);

    // A new top-up (another client or amount) gets a new key.
    void start_new() { key_.clear(); }

private:
    AppContext& ctx_;
    QString key_;
    int key_client_ = 0;
    double key_amount_ = 0;
};
