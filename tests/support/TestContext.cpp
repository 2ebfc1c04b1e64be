/*
 * Builds a run's AppContext in a temporary folder, creating the data and documents subfolders
 * before pointing its paths there.
 */
#include "TestContext.h"

#include <QDir>

TestContext::TestContext()
{
    QDir(dir_.path()).mkpath(QStringLiteral("data"));
    QDir(dir_.path()).mkpath(QStringLiteral("documents"));
    AppPaths paths;
    paths.data_dir = data_dir();
    paths.documents_dir = dir_.filePath(QStringLiteral("documents"));
    paths.settings_file = dir_.filePath(QStringLiteral("settings.ini"));
    paths.secret_key_file = dir_.filePath(QStringLiteral("secret.key"));
    ctx_ = std::make_unique<AppContext>(paths, port_);
    // Records the requested exit code instead of ending the process, so tests can check exit_code.
    ctx_->exit_program = [this](int code) { exit_code = code; };
}
