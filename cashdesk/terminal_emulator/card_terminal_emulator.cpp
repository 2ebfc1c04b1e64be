// An emulated card terminal, built as the plug-in libraries "POS_Terminal"
// and "Senim" for the demo and the tests: it approves every payment, or
// refuses with the text of ZERIMO_TERMINAL_DECLINE when that is set. Each
// approved payment is appended to the file named by ZERIMO_TERMINAL_LOG.
#include "card_terminal_plugin.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void put(char* buffer, int size, const char* text)
{
    if (size <= 0)
        return;
    std::strncpy(buffer, text, size_t(size) - 1);
    buffer[size - 1] = '\0';
}

bool declined(char* first, int first_size, char* second, int second_size)
{
    const char* why = std::getenv("ZERIMO_TERMINAL_DECLINE");
    if (!why || !*why)
        return false;
    put(first, first_size, "Error");
    put(second, second_size, why);
    return true;
}

} // namespace

extern "C" __attribute__((visibility("default"))) void terminal_pay(const char* arg1, const char* arg2, const char*,
                                                                    char* first, int first_size, char* second,
                                                                    int second_size)
{
    if (declined(first, first_size, second, second_size))
        return;
    char text[512];
    std::snprintf(text, sizeof text, "TX-%s-%s", arg1 ? arg1 : "", arg2 ? arg2 : "");
    put(first, first_size, text);
    // The QR code (Smart POS) or the transaction to confirm (Senim).
    put(second, second_size, text);
}

extern "C" __attribute__((visibility("default"))) void terminal_confirm(const char* arg1, const char* arg2, const char*,
                                                                        char* first, int first_size, char* second,
                                                                        int second_size)
{
    if (declined(first, first_size, second, second_size))
        return;
    const char* transaction = arg2 && *arg2 ? arg2 : (arg1 ? arg1 : "");
    if (const char* log = std::getenv("ZERIMO_TERMINAL_LOG")) {
        if (FILE* f = std::fopen(log, "a")) {
            std::fprintf(f, "%s\n", transaction);
            std::fclose(f);
        }
    }
    put(first, first_size, "ok");
    put(second, second_size, "Оплата картой одобрена");
}
