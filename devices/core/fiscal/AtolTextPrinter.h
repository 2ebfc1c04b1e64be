#pragma once

#include "AtolRegister.h"
#include "RegisterTextPrinter.h"

// The ATOL register as the plain text printer of the paper documents
// (useFRLikePrinter): the pre-bill, the paid receipt and the kitchen tickets
// printed line by line and cut. Safe to call from the print queue's thread.
class AtolTextPrinter : public RegisterTextPrinter
{
public:
    AtolTextPrinter(FiscalDevices& devices, AtolRegister& atol) : d_(devices), atol_(atol) {}

    QString status() override;
    QString print_lines(const QStringList& lines) override;

private:
    FiscalDevices& d_;
    AtolRegister& atol_;
};
