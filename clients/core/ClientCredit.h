#pragma once

#include <QList>
#include <QString>
#include <functional>
#include <utility>

class AppContext;

// "Долг клиента": the client's debt or money as the back office knows it
// ("/front/php_local/get_credit.php"), shown as a whole number.
class ClientCredit
{
public:
    using Fields = QList<std::pair<QString, QString>>;
    using Post = std::function<QString(const QString& path, const Fields& fields, QString* error)>;

    explicit ClientCredit(AppContext& ctx);

    Post post;
    std::function<bool()> online;

    // Asks and shows the answer; the text shown.
    QString show_credit(int client_id);

    // The answer read with "." as separator and cut to a whole number
    // (towards zero); false when it is no number.
    static bool whole_value(const QString& answer, long long* value);

private:
    AppContext& ctx_;
};
