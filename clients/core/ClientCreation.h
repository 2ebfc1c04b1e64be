#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <functional>
#include <optional>
#include <utility>

class AppContext;

// "Добавить клиента": the client is created at the back office
// ("/front/php_local/add_client.php") and, with the id it gave, in the local
// directory with its search copies.
class ClientCreation
{
public:
    using Fields = QList<std::pair<QString, QString>>;
    using Post = std::function<QString(const QString& path, const Fields& fields, QString* error)>;

    struct Card
    {
        int folder = -1; // -1: not chosen
        QString name, card, phone, address, info;
        QDate birthday;
    };

    explicit ClientCreation(AppContext& ctx);

    Post post;
    std::function<bool()> online;

    // The point's fixed folder for new clients; 0 when the user chooses.
    int fixed_folder() const;
    // The checks in order, the questions, the request and the local row.
    // The new client's id; nothing when it was not created.
    std::optional<int> add_client(Card card);

private:
    AppContext& ctx_;
};
