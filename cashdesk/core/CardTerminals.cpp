/*
 * Takes card payments, reversals and refunds through two terminal plug-ins. Every operation goes
 * through call(), which loads a library from the program folder, resolves one entry point, passes
 * three texts and collects two answers. An answer whose first text is "Error" counts as refused. A
 * payment is a start call followed by a confirm call, and succeeds only when both go through.
 * Smart POS also sends the workplace's token from t_workplace and the identification from
 * settings. Failures go to the diagnostic log, and failed payments are also shown to the cashier.
 */
#include "CardTerminals.h"

#include "AppContext.h"
#include "TDM_BASE.h"
#include "UserPort.h"
#include "card_terminal_plugin.h"
#include "sql_util.h"

#include <QDir>
#include <QLibrary>
#include <QLocale>
#include <array>

const QString CardTerminals::kSmartPos = QStringLiteral("Smart POS Terminal");
const QString CardTerminals::kSenim = QStringLiteral("Senim");

namespace {

// The shortest text that reads back as the same double, in C-locale digits: 1500.0 gives "1500"
// and 12.5 gives "12.5".
QString amount_text(double amount) { return QString::number(amount, 'g', QLocale::FloatingPointShortest); }

} // namespace

CardTerminals::CardTerminals(AppContext& ctx, QString folder) : ctx_(ctx), folder_(std::move(folder)) {}

bool CardTerminals::call(const QString& library, const char* function, const QString& a, const QString& b,
                         const QString& c, Answer& answer)
{
    // Loaded from the program folder only, never from the search path.
    QLibrary plugin(QDir(folder_).filePath(library));
    // resolve() loads the library on demand; a missing library or entry point both give null and
    // the reason in errorString().
    const auto entry = reinterpret_cast<zerimo_terminal_call>(plugin.resolve(function));
    if (!entry) {
        ctx_.diag(QStringLiteral("Не удалось загрузить библиотеку терминала ") + library + QStringLiteral(": ")
                  + plugin.errorString());
        answer = {QStringLiteral("Error"), QStringLiteral("библиотека терминала ") + library + QStringLiteral(" не найдена")};
        return false;
    }
    // Both answer buffers are zeroed and their sizes are passed, so the plug-in can bound its
    // writes.
    std::array<char, 4096> first{};
    std::array<char, 4096> second{};
    entry(a.toUtf8().constData(), b.toUtf8().constData(), c.toUtf8().constData(), first.data(), int(first.size()),
          second.data(), int(second.size()));
    first.back() = second.back() = '\0'; // a plug-in that filled the buffer to the end still ends here
    answer = {QString::fromUtf8(first.data()), QString::fromUtf8(second.data())};
    return true;
}

void CardTerminals::refuse(const QString& terminal, const QString& why)
{
    const QString text = QStringLiteral("Произошла ошибка при оплате через ") + terminal + QStringLiteral("! ") + why;
    ctx_.diag(text);
    ctx_.port().show_message(text, MessageOptions::closing_after(10500));
}

bool CardTerminals::pay(const QString& terminal, double amount, int order_number, QString* transaction)
{
    // Any name other than the two known terminals returns false, with nothing logged or shown.
    if (terminal == kSmartPos)
        return smart_pos(amount, transaction);
    if (terminal == kSenim)
        return senim(amount, order_number, transaction);
    return false;
}

QString CardTerminals::token()
{
    // The token is read again on each use, so a change in t_workplace takes effect on the next
    // call.
    return sql::scalar(ctx_.base().dbConnect(), QStringLiteral("SELECT smartpay_token FROM t_workplace WHERE workplaceid = ?"),
                       {ctx_.run().wpid.get()})
        .toString();
}

bool CardTerminals::reverse(const QString& terminal, const QString& transaction, double amount, QString* why)
{
    const bool smart_pos = terminal == kSmartPos;
    const QString library = smart_pos ? QStringLiteral("POS_Terminal") : kSenim;
    Answer answer;
    // Smart POS gets token, transaction and amount; every other terminal name is handled as Senim,
    // with transaction and amount.
    const bool called = smart_pos
        ? call(library, ZERIMO_TERMINAL_REVERSE, token(), transaction, amount_text(amount), answer)
        : call(library, ZERIMO_TERMINAL_REVERSE, transaction, amount_text(amount), QString(), answer);
    if (called && !answer.refused())
        return true;
    *why = called ? answer.second : QStringLiteral("терминал не умеет возвращать оплату");
    ctx_.diag(QStringLiteral("Терминал ") + terminal + QStringLiteral(" не вернул оплату ") + transaction
              + QStringLiteral(": ") + *why);
    return false;
}

bool CardTerminals::refund(const QString& terminal, double amount, int order_number, QString* refund, QString* why)
{
    const bool smart_pos = terminal == kSmartPos;
    // Unlike reverse(), an unknown terminal is turned away before any library is called.
    if (!smart_pos && terminal != kSenim) {
        *why = QStringLiteral("неизвестный терминал");
        return false;
    }
    Answer answer;
    const bool called = smart_pos
        ? call(QStringLiteral("POS_Terminal"), ZERIMO_TERMINAL_REFUND, token(), amount_text(amount),
               ctx_.settings().read(QStringLiteral("sposterminal_ident")), answer)
        : call(kSenim, ZERIMO_TERMINAL_REFUND, QString::number(order_number), amount_text(amount), QString(), answer);
    // A success must also name the refund in the first text; an empty one counts as a refusal,
    // with the second text as why.
    if (called && !answer.refused() && !answer.first.isEmpty()) {
        *refund = answer.first;
        return true;
    }
    *why = called ? answer.second : QStringLiteral("терминал не умеет возвращать деньги на карту");
    ctx_.diag(QStringLiteral("Терминал ") + terminal + QStringLiteral(" не вернул деньги на карту: ") + *why);
    return false;
}

bool CardTerminals::smart_pos(double amount, QString* transaction)
{
    const QString token = this->token();
    const QString identification = ctx_.settings().read(QStringLiteral("sposterminal_ident"));
    Answer started;
    if (!call(QStringLiteral("POS_Terminal"), ZERIMO_TERMINAL_PAY, token, amount_text(amount), identification, started)
        || started.refused()) {
        refuse(kSmartPos, started.second);
        return false;
    }
    // The client pays by scanning the code the terminal service sent.
    if (print_qrcode) {
        // Without a print hook the payment goes on to confirmation; a print error is only logged
        // and does not stop it.
        const QString error = print_qrcode(started.second, amount_text(amount));
        if (!error.isEmpty())
            ctx_.diag(QStringLiteral("Ошибка печати QR-кода: ") + error);
    }
    Answer confirmed;
    // Confirmation is asked with the transaction from the start answer's first text; that same
    // text is what the caller receives.
    if (!call(QStringLiteral("POS_Terminal"), ZERIMO_TERMINAL_CONFIRM, token, started.first, QString(), confirmed)
        || confirmed.refused()) {
        refuse(kSmartPos, confirmed.second);
        return false;
    }
    *transaction = started.first;
    ctx_.port().show_message(confirmed.second);
    return true;
}

bool CardTerminals::senim(double amount, int order_number, QString* transaction)
{
    Answer started;
    // Senim keys the payment by order number; the second text of its start answer names the
    // transaction, which is what confirm receives and what is returned.
    if (!call(kSenim, ZERIMO_TERMINAL_PAY, QString::number(order_number), amount_text(amount), QString(), started)
        || started.refused()) {
        refuse(kSenim, started.second);
        return false;
    }
    Answer confirmed;
    if (!call(kSenim, ZERIMO_TERMINAL_CONFIRM, started.second, QString(), QString(), confirmed) || confirmed.refused()) {
        refuse(kSenim, confirmed.second);
        return false;
    }
    *transaction = started.second;
    ctx_.port().show_message(confirmed.second);
    return true;
}
