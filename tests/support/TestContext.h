#pragma once

#include "AppContext.h"
#include "QtPrinters.h"
#include "ScriptedPort.h"

#include <QTemporaryDir>
#include <memory>

// A whole run's context on a fresh temporary folder: data folder, documents
// folder, settings store and secret key of its own, and a scripted port.
class TestContext
{
public:
    TestContext();

    AppContext& ctx() { return *ctx_; }
    ScriptedPort& port() { return port_; }
    QString data_dir() const { return dir_.filePath(QStringLiteral("data")); }
    QString path(const QString& name) const { return dir_.filePath(name); }
    // The exit code the program would have ended with, -1 when it did not end.
    int exit_code = -1;

private:
    QTemporaryDir dir_;
    ScriptedPort port_;
    std::unique_ptr<AppContext> ctx_;
};
