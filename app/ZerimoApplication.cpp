/*
 * Catches exceptions thrown while Qt delivers an event, writes them to the error and diagnostic
 * logs given to set_error_log, and lets the event loop go on. The logs are held in file-scope
 * pointers, so nothing is recorded before set_error_log is called. report names the exception's
 * demangled type and the receiver's class.
 */
#include "ZerimoApplication.h"

#include "DiagLog.h"
#include "ErrorLog.h"

#include <cxxabi.h>
#include <cstdlib>
#include <exception>
#include <typeinfo>

namespace {

ErrorLog* g_error_log = nullptr;
DiagLog* g_diag_log = nullptr;

QString class_name(const std::type_info& type)
{
    int status = 0;
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    // If demangling fails the mangled name is kept; __cxa_demangle allocates with malloc, hence
    // std::free, which also accepts null.
    const QString name = status == 0 && demangled ? QString::fromLatin1(demangled) : QString::fromLatin1(type.name());
    std::free(demangled);
    return name;
}

void report(const QString& exception_class, QObject* receiver, const QString& message)
{
    const QString unit = receiver ? QString::fromLatin1(receiver->metaObject()->className()) : QString();
    if (g_error_log)
        g_error_log->append(exception_class, unit, message);
    if (g_diag_log)
        g_diag_log->diag(exception_class + QStringLiteral(" исключение с сообщением ") + message);
}

} // namespace

void ZerimoApplication::set_error_log(ErrorLog* error_log, DiagLog* diag_log)
{
    g_error_log = error_log;
    g_diag_log = diag_log;
}

bool ZerimoApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        report(class_name(typeid(e)), receiver, QString::fromUtf8(e.what()));
    } catch (...) {
        report(QStringLiteral("unknown"), receiver, QStringLiteral("неизвестная ошибка"));
    }
    // After a caught exception the event counts as not handled.
    return false;
}
