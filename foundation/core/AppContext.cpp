/*
 * Builds the run's paths and the context object that owns every service of the run.
 * AppPaths::standard picks the user's documents, config and data folders. The constructor wires
 * the logs, settings and secret store from those paths, then creates the database and journals
 * objects, which receive the context itself. The workplace record is guarded by a mutex for copies
 * taken from other threads.
 */
#include "AppContext.h"

#include "Journals.h"
#include "TDM_BASE.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

AppPaths AppPaths::standard(const QString& data_dir, const QString& settings_file)
{
    AppPaths paths;
    paths.data_dir = data_dir;
    paths.documents_dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // With no documents location, logs and saved files go to the home folder.
    if (paths.documents_dir.isEmpty())
        paths.documents_dir = QDir::homePath();
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    // An empty settings_file selects Zerimo/zerimo.ini under the generic config folder.
    paths.settings_file = settings_file.isEmpty() ? QDir(config).filePath(QStringLiteral("Zerimo/zerimo.ini"))
                                                  : settings_file;
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // The key file is always under the generic data folder, whatever settings file is given.
    paths.secret_key_file = QDir(data).filePath(QStringLiteral("Zerimo/secret.key"));
    return paths;
}

// Members start in their declaration order in the class, which puts installation_ and secrets_
// before settings_, the member that uses them.
AppContext::AppContext(AppPaths paths, UserPort& port)
    : paths_(std::move(paths))
    , port_(port)
    , error_log_(clock_, paths_.documents_dir)
    , diag_log_(clock_, paths_.documents_dir, &error_log_)
    , installation_(paths_.data_dir)
    , secrets_(paths_.secret_key_file)
    , settings_(paths_.settings_file, installation_.scramble_key, secrets_)
{
    // With a Qt application, the exit goes through its event loop. Without one, the process ends
    // at once.
    exit_program = [](int code) {
        if (QCoreApplication::instance())
            QCoreApplication::exit(code);
        else
            std::exit(code);
    };
    // These objects receive *this, so they are made only after every other member exists.
    base_ = std::make_unique<TDM_BASE>(*this);
    journals_ = std::make_unique<Journals>(*this);
}

AppContext::~AppContext()
{
    // They are destroyed in reverse order of creation while the rest of the context is still
    // alive.
    journals_.reset();
    base_.reset();
}

WorkplaceSettings AppContext::workplace_snapshot() const
{
    // The copy is made under the lock, so readers on other threads get a whole record, never one
    // that is half written.
    QMutexLocker lock(&workplace_lock_);
    return workplace_;
}

void AppContext::set_workplace(const WorkplaceSettings& settings)
{
    QMutexLocker lock(&workplace_lock_);
    workplace_ = settings;
}

void AppContext::update_workplace(const std::function<void(WorkplaceSettings&)>& change)
{
    QMutexLocker lock(&workplace_lock_);
    // change runs while the lock is held, so it must not call workplace_snapshot, set_workplace or
    // update_workplace. The mutex is not recursive, and such a call would block forever.
    change(workplace_);
}
