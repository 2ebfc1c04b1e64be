#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <memory>

class QLibrary;

// A plug-in library of the program, loaded by file name (PluginAbi.h): its
// operations are looked up by name, and each answers a JSON object; the
// libraries that answer arrays of texts put them under "answer".
class StringArrayPlugin
{
public:
    ~StringArrayPlugin();

    // `file_name` as the settings name it ("WEB_Kassa.dll"), looked for in
    // each of `folders`. Null with `error` set when it cannot be loaded.
    static std::unique_ptr<StringArrayPlugin> load(const QString& file_name, const QStringList& folders,
                                                   QString* error);
    // "WEB_Kassa.dll" -> "libWEB_Kassa.so".
    static QString library_file(const QString& file_name);

    bool has(const QString& entry) const { return entries_.contains(entry); }
    QString path() const { return path_; }

    // Runs `entry`; false with `error` set when the library refused or failed.
    bool invoke(const QString& entry, const QJsonObject& args, QJsonObject* result, QString* error);
    // The texts of the result's "answer", `size` of them (missing ones empty).
    bool invoke_answer(const QString& entry, const QJsonObject& args, int size, QStringList* answer, QString* error);

private:
    StringArrayPlugin() = default;

    std::unique_ptr<QLibrary> library_;
    QString path_;
    QStringList entries_;
    void* invoke_ = nullptr;
    void* free_ = nullptr;
};
