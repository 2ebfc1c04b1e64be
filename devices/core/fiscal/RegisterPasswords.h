#pragma once

#include <QString>

class AppContext;

// The passwords the registers ask of the program: the port register's
// operator password (four digits) and the ATOL mode passwords, one for
// registration and the Z report and one for the X report (two digits each).
// They come from the register's configuration, so they are settings of the
// installation: "installation.ini" of the data folder (section
// [installation]) gives the installation's values, and a workstation may
// keep its own, sealed as secrets in the settings store. Never logged.
struct RegisterPasswords
{
    QString port_operator;
    QString atol_registration;
    QString atol_x;

    // Setting names, used in installation.ini and the settings store alike.
    static const QString kPortOperator;    // "fr_port_password"
    static const QString kAtolRegistration; // "atol_password"
    static const QString kAtolX;           // "atol_x_password"

    // The registers' factory values, unless installation.ini says otherwise.
    static RegisterPasswords installation_defaults(const QString& data_dir);
    // The workstation's values, each falling back to the installation's.
    static RegisterPasswords load(AppContext& ctx);
    // Keeps a workstation value sealed; false when it could not be sealed.
    static bool store(AppContext& ctx, const QString& name, const QString& value);
};
