/*
 * Loads a plug-in shared library from the first folder that holds it, checks that it exports the
 * three plug-in entry points, and reads its list of operation names once at load. Each call sends
 * an operation name and a compact JSON argument object. The library's JSON reply is parsed, and
 * its buffer goes back to the library's own free function. invoke_answer builds on invoke and
 * fixes the "answer" texts to a given count.
 */
#include "StringArrayPlugin.h"

#include "PluginAbi.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLibrary>

StringArrayPlugin::~StringArrayPlugin() = default; // loaded libraries stay loaded for the run

QString StringArrayPlugin::library_file(const QString& file_name)
{
    // completeBaseName drops only the last suffix, so "WEB_Kassa.dll" gives the stem "WEB_Kassa"
    // and "a.b.dll" gives "a.b".
    QString stem = QFileInfo(file_name).completeBaseName();
    // A name that already ends in ".so" is kept as its bare file name, with any folder part
    // stripped and no "lib" prefix added.
    if (file_name.endsWith(QLatin1String(".so")))
        return QFileInfo(file_name).fileName();
    return QStringLiteral("lib") + stem + QStringLiteral(".so");
}

std::unique_ptr<StringArrayPlugin> StringArrayPlugin::load(const QString& file_name, const QStringList& folders,
                                                           QString* error)
{
    const QString file = library_file(file_name);
    QString path;
    // The first folder that holds the file wins. Empty folder entries are skipped, because
    // QDir("") would mean the current directory.
    for (const QString& folder : folders)
        if (!folder.isEmpty() && QFileInfo::exists(QDir(folder).filePath(file))) {
            path = QDir(folder).filePath(file);
            break;
        }
    if (path.isEmpty()) {
        *error = QStringLiteral("Не удалось загрузить библиотеку ") + file_name;
        return nullptr;
    }
    // The plugin owns its QLibrary from here on, so every early return below destroys both through
    // the unique_ptr.
    std::unique_ptr<StringArrayPlugin> plugin(new StringArrayPlugin);
    plugin->library_ = std::make_unique<QLibrary>(path);
    plugin->path_ = path;
    if (!plugin->library_->load()) {
        *error = QStringLiteral("Ошибка при загрузке библиотеки ") + file_name + QStringLiteral("\r\n")
            + plugin->library_->errorString();
        return nullptr;
    }
    const auto entries = reinterpret_cast<zerimo_plugin_entries_fn>(plugin->library_->resolve("zerimo_plugin_entries"));
    const auto invoke = reinterpret_cast<zerimo_plugin_invoke_fn>(plugin->library_->resolve("zerimo_plugin_invoke"));
    const auto release = reinterpret_cast<zerimo_plugin_free_fn>(plugin->library_->resolve("zerimo_plugin_free"));
    // All three symbols must resolve. A library that loads but lacks any one of them is rejected
    // as not a module of the program.
    if (!entries || !invoke || !release) {
        *error = QStringLiteral("Ошибка при загрузке библиотеки ") + file_name
            + QStringLiteral("\r\nБиблиотека не является модулем программы");
        return nullptr;
    }
    // Invalid JSON or a non-array reply gives an empty list, so has() is then false for every
    // entry.
    for (const QJsonValue& v : QJsonDocument::fromJson(QByteArray(entries())).array())
        plugin->entries_ << v.toString();
    plugin->invoke_ = reinterpret_cast<void*>(invoke);
    plugin->free_ = reinterpret_cast<void*>(release);
    return plugin;
}

bool StringArrayPlugin::invoke(const QString& entry, const QJsonObject& args, QJsonObject* result, QString* error)
{
    const auto invoke = reinterpret_cast<zerimo_plugin_invoke_fn>(invoke_);
    const auto release = reinterpret_cast<zerimo_plugin_free_fn>(free_);
    char* out = nullptr;
    const QByteArray name = entry.toUtf8();
    const QByteArray json = QJsonDocument(args).toJson(QJsonDocument::Compact);
    // A return code of 0 means success. `out` may stay null, and the result is then an empty
    // object.
    const int code = invoke(name.constData(), json.constData(), &out);
    QJsonObject answer;
    if (out) {
        answer = QJsonDocument::fromJson(QByteArray(out)).object();
        // The reply buffer is copied into a QByteArray before it is handed back to the library's
        // free function.
        release(out);
    }
    if (code != 0) {
        *error = answer.value("error").toString(QStringLiteral("Библиотека не выполнила операцию ") + entry);
        return false;
    }
    *result = answer;
    return true;
}

bool StringArrayPlugin::invoke_answer(const QString& entry, const QJsonObject& args, int size, QStringList* answer,
                                      QString* error)
{
    QJsonObject result;
    if (!invoke(entry, args, &result, error))
        return false;
    answer->clear();
    const QJsonArray texts = result.value("answer").toArray();
    // The result is padded or trimmed to `size`, and non-string elements become empty. For
    // example, size 2 with ["123"] gives ["123", ""].
    for (int i = 0; i < size; ++i)
        answer->append(i < texts.size() ? texts.at(i).toString() : QString());
    return true;
}
