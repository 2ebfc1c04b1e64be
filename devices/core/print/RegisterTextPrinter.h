#pragma once

#include <QString>
#include <QStringList>

// A fiscal register used as a plain text printer (an ATOL register with
// useFRLikePrinter). The fiscal subsystem implements it for its registers.
class RegisterTextPrinter
{
public:
    virtual ~RegisterTextPrinter() = default;

    // The register's status: "ok" or "checkFR_OK" when it can print, else the error text.
    virtual QString status() = 0;
    // Prints the lines (an empty text is an empty line) and cuts the paper;
    // "ok" when printed, else the error text.
    virtual QString print_lines(const QStringList& lines) = 0;

    static bool status_good(const QString& status)
    {
        return status == QLatin1String("ok") || status == QLatin1String("checkFR_OK");
    }
};
