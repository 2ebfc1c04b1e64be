#pragma once

#include <QApplication>

class DiagLog;
class ErrorLog;

// The application object of the program with screens. An error thrown from
// any event handler is written to the error log (and the diagnostic log)
// instead of ending the program.
class ZerimoApplication : public QApplication
{
public:
    ZerimoApplication(int& argc, char** argv) : QApplication(argc, argv) {}

    bool notify(QObject* receiver, QEvent* event) override;

    // Where unhandled errors go; nothing is written until it is set.
    static void set_error_log(ErrorLog* error_log, DiagLog* diag_log);
};
