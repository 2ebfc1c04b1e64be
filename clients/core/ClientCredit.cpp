/*
 * Fetches a client's balance from the back office through the injected post callback and shows it
 * as a whole number. whole_value parses the first line of the answer, and its sign picks whether
 * the number is shown as a debt or as the client's money.
 */
#include "ClientCredit.h"

#include "AppContext.h"
#include "UserPort.h"

#include <cmath>

ClientCredit::ClientCredit(AppContext& ctx) : ctx_(ctx) {}

bool ClientCredit::whole_value(const QString& answer, long long* value)
{
    bool ok = false;
    // Only the first line is parsed. For example, "-1500.75\nextra" gives -1500.75, which is cut
    // to -1500; infinities and NaN are rejected.
    const double number = answer.section(QLatin1Char('\n'), 0, 0).trimmed().toDouble(&ok); // "." as separator
    if (!ok || !std::isfinite(number))
        return false;
    *value = static_cast<long long>(std::trunc(number));
    return true;
}

QString ClientCredit::show_credit(int client_id)
{
    // Without post or a connection, the message is shown for 3 seconds and returned as the result.
    if (!post || (online && !online())) {
        const QString text = QStringLiteral("Отсутсвует интернет подключение... ");
        ctx_.port().show_message(text, MessageOptions::closing_after(3000));
        return text;
    }
    QString error;
    const QString answer = post(QStringLiteral("/front/php_local/get_credit.php"),
                                {{QStringLiteral("clientid"), QString::number(client_id)},
                                 {QStringLiteral("idautomated_point"), QString::number(ctx_.run().idap.get())}},
                                &error);
    long long value = 0;
    if (!error.isEmpty() || !whole_value(answer, &value)) {
        ctx_.diag(QStringLiteral("Ошибка при выборе долга клиента... ") + (error.isEmpty() ? answer : error));
        const QString text = QStringLiteral("Не удалось получить информацию о долге клиента ");
        ctx_.port().show_message(text, MessageOptions::closing_after(3000));
        return text;
    }
    // A negative value is shown as a debt; zero and positive values are shown as the client's
    // money.
    const QString text = (value < 0 ? QStringLiteral("Долг клиента составляет: ") : QStringLiteral("Сумма клиента составляет: "))
        + QStringLiteral("\n\r") + QString::number(value);
    ctx_.port().show_message(text, MessageOptions::closing_after(8000));
    return text;
}
