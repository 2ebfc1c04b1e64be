// An emulated card terminal, built as the plug-in libraries "POS_Terminal"
// and "Senim" for the demo and the tests: it approves every payment, or
// refuses with the text of ZERIMO_TERMINAL_DECLINE when that is set (a
// reversal is refused with ZERIMO_TERMINAL_DECLINE_REVERSE, a refund with
// ZERIMO_TERMINAL_DECLINE_REFUND).
//
// ZERIMO_TERMINAL_LOG names the terminal's ledger, one line per money
// movement, as the bank sees it:
//   CHARGE <transaction> <amount>     a confirmed payment
//   REVERSE <transaction> <amount>    a payment given back
//   REFUND <transaction> <amount>     money paid back to a card for a return
// Each payment gets a transaction of its own ("TX-<n>-<arg1>-<arg2>", n
// counted in the ledger), so two payments of the same amount stay apart.
#include "card_terminal_plugin.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void put(char* buffer, int size, const char* text)
{
    if (size <= 0)
        return;
    std::strncpy(buffer, text, size_t(size) - 1);
    buffer[size - 1] = '\0';
}

bool refused_by(const char* variable, char* first, int first_size, char* second, int second_size)
{
    const char* why = std::getenv(variable);
    if (!why || !*why)
        return false;
    put(first, first_size, "Error");
    put(second, second_size, why);
    return true;
}

const char* text_or_empty(const char* text) { return text ? text : ""; }

// Lines in the ledger so far: the next transaction's number.
int ledger_lines()
{
    const char* log = std::getenv("ZERIMO_TERMINAL_LOG");
    FILE* f = log ? std::fopen(log, "r") : nullptr;
    if (!f)
        return 0;
    int lines = 0;
    for (int c = std::fgetc(f); c != EOF; c = std::fgetc(f))
        lines += c == '\n';
    std::fclose(f);
    return lines;
}

void write_ledger(const char* what, const char* transaction, const char* amount)
{
    const char* log = std::getenv("ZERIMO_TERMINAL_LOG");
    if (!log)
        return;
    if (FILE* f = std::fopen(log, "a")) {
        std::fprintf(f, "%s %s %s\n", what, transaction, amount);
        std::fflush(f);
        std::fclose(f);
    }
}

// The amount of a transaction "TX-<n>-<arg1>-<amount>": its last part.
std::string amount_of(const std::string& transaction)
{
    const size_t dash = transaction.rfind('-');
    return dash == std::string::npos ? std::string("0") : transaction.substr(dash + 1);
}

} // namespace

// Smart POS Terminal: (token, amount, identification); Senim: (order number, amount).
extern "C" __attribute__((visibility("default"))) void terminal_pay(const char* arg1, const char* arg2, const char*,
                                                                    char* first, int first_size, char* second,
                                                                    int second_size)
{
    if (refused_by("ZERIMO_TERMINAL_DECLINE", first, first_size, second, second_size))
        return;
    char text[512];
    std::snprintf(text, sizeof text, "TX-%d-%s-%s", ledger_lines() + 1, text_or_empty(arg1), text_or_empty(arg2));
    put(first, first_size, text);
    // The QR code (Smart POS) or the transaction to confirm (Senim).
    put(second, second_size, text);
}

// Smart POS Terminal: (token, transaction); Senim: (transaction).
extern "C" __attribute__((visibility("default"))) void terminal_confirm(const char* arg1, const char* arg2, const char*,
                                                                        char* first, int first_size, char* second,
                                                                        int second_size)
{
    if (refused_by("ZERIMO_TERMINAL_DECLINE", first, first_size, second, second_size))
        return;
    const std::string transaction = arg2 && *arg2 ? arg2 : text_or_empty(arg1);
    write_ledger("CHARGE", transaction.c_str(), amount_of(transaction).c_str());
    put(first, first_size, "ok");
    put(second, second_size, "Оплата картой одобрена");
}

// Smart POS Terminal: (token, transaction, amount); Senim: (transaction, amount).
extern "C" __attribute__((visibility("default"))) void terminal_reverse(const char* arg1, const char* arg2,
                                                                        const char* arg3, char* first, int first_size,
                                                                        char* second, int second_size)
{
    if (refused_by("ZERIMO_TERMINAL_DECLINE_REVERSE", first, first_size, second, second_size))
        return;
    const bool smart_pos = arg3 && *arg3;
    const char* transaction = smart_pos ? text_or_empty(arg2) : text_or_empty(arg1);
    const char* amount = smart_pos ? arg3 : text_or_empty(arg2);
    write_ledger("REVERSE", transaction, amount);
    put(first, first_size, "ok");
    put(second, second_size, "Оплата картой возвращена");
}

// Smart POS Terminal: (token, amount, identification); Senim: (order number, amount).
extern "C" __attribute__((visibility("default"))) void terminal_refund(const char* arg1, const char* arg2, const char*,
                                                                       char* first, int first_size, char* second,
                                                                       int second_size)
{
    if (refused_by("ZERIMO_TERMINAL_DECLINE_REFUND", first, first_size, second, second_size))
        return;
    char text[512];
    std::snprintf(text, sizeof text, "RF-%d-%s-%s", ledger_lines() + 1, text_or_empty(arg1), text_or_empty(arg2));
    write_ledger("REFUND", text, text_or_empty(arg2));
    put(first, first_size, text);
    put(second, second_size, "Возврат на карту одобрен");
}
