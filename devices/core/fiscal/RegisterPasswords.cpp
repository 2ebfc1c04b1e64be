/*
 * Resolves the three register passwords in layers: the factory values, then any non-empty entry in
 * the [installation] section of installation.ini, then the workstation's own value from the
 * settings store. load takes the installation layer from installation_defaults and passes each
 * value to read_secret as the fallback for that name. read_secret uses store to seal a value that
 * it finds written in the clear.
 */
#include "RegisterPasswords.h"

#include "AppContext.h"

#include <QDir>
#include <QFile>
#include <QSettings>

const QString RegisterPasswords::kPortOperator = QStringLiteral("fr_port_password");
const QString RegisterPasswords::kAtolRegistration = QStringLiteral("atol_password");
const QString RegisterPasswords::kAtolX = QStringLiteral("atol_x_password");

namespace {

// Factory values of the registers as they leave the maker: the port
// register's operator 0000, the ATOL system administrator 30 for every mode.
const char* const kFactoryPortOperator = "0000";
const char* const kFactoryAtol = "30";

// An empty setting falls back to the installation's value. So does a sealed value that fails to
// open or opens to an empty string. A clear value is returned as it is and stored again sealed.
// store's result is ignored here, so if sealing fails the clear value stays and is sealed again on
// the next read.
QString read_secret(AppContext& ctx, const QString& name, const QString& fallback)
{
    const QString stored = ctx.settings().read(name);
    if (stored.isEmpty())
        return fallback;
    if (SecretBox::is_sealed(stored)) {
        bool ok = false;
        const QString plain = ctx.secrets().open(stored, &ok);
        return ok && !plain.isEmpty() ? plain : fallback;
    }
    // Written by hand in the clear: take it and keep it sealed from now on.
    RegisterPasswords::store(ctx, name, stored);
    return stored;
}

} // namespace

RegisterPasswords RegisterPasswords::installation_defaults(const QString& data_dir)
{
    RegisterPasswords p;
    p.port_operator = QLatin1String(kFactoryPortOperator);
    p.atol_registration = QLatin1String(kFactoryAtol);
    p.atol_x = QLatin1String(kFactoryAtol);
    const QString file = QDir(data_dir).filePath(QStringLiteral("installation.ini"));
    // The data_dir emptiness check stops an empty path from resolving installation.ini against the
    // current directory.
    if (data_dir.isEmpty() || !QFile::exists(file))
        return p;
    QSettings ini(file, QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("installation"));
    // A key that is present but blank keeps the factory value, because only non-empty values
    // overwrite the target.
    auto take = [&ini](const QString& key, QString& target) {
        const QString value = ini.value(key).toString();
        if (!value.isEmpty())
            target = value;
    };
    take(kPortOperator, p.port_operator);
    take(kAtolRegistration, p.atol_registration);
    take(kAtolX, p.atol_x);
    return p;
}

RegisterPasswords RegisterPasswords::load(AppContext& ctx)
{
    const RegisterPasswords defaults = installation_defaults(ctx.paths().data_dir);
    RegisterPasswords p;
    p.port_operator = read_secret(ctx, kPortOperator, defaults.port_operator);
    p.atol_registration = read_secret(ctx, kAtolRegistration, defaults.atol_registration);
    p.atol_x = read_secret(ctx, kAtolX, defaults.atol_x);
    return p;
}

bool RegisterPasswords::store(AppContext& ctx, const QString& name, const QString& value)
{
    // An empty value clears the setting. read_secret then treats it as absent and returns the
    // installation's value.
    if (value.isEmpty())
        return ctx.settings().write(name, QString());
    const QString sealed = ctx.secrets().seal(value);
    // When sealing fails, nothing is written and the earlier stored value stays.
    if (sealed.isEmpty())
        return false;
    return ctx.settings().write(name, sealed);
}
