/*
 * Reads a weight from the scales a workplace has set up. scale_settings copies the workplace
 * fields; read_scale_weight tries Shtrih-SLIM, then Massa-K, then Massa-K2 through a ScaleFactory
 * and stops at the first positive weight, and read_scale_weight_async runs it on a new QThread and
 * answers on the application thread. EmulatedScale reads the first line of a file in data_dir:
 * "offline", "silent", "error <text>", or "<grams>" with an optional "unstable".
 */
#include "Scales.h"

#include "WorkplaceSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMetaObject>
#include <QPointer>
#include <QThread>

EmulatedScale::EmulatedScale(QString data_dir) : path_(QDir(data_dir).filePath(file_name())) {}

QString EmulatedScale::read_line(QString* error) const
{
    // The file is read again on every call, so editing it changes the next reading.
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *error = QStringLiteral("весы не подключены (нет файла %1)").arg(path_);
        return {};
    }
    return QString::fromUtf8(file.readLine()).trimmed();
}

// The address is ignored; only an "offline" line refuses the connection.
QString EmulatedScale::open(const QString&)
{
    QString error;
    const QString line = read_line(&error);
    if (!error.isEmpty())
        return error;
    if (line.compare(QLatin1String("offline"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("весы не отвечают на подключение");
    return {};
}

ScaleSample EmulatedScale::read_weight(int timeout_ms)
{
    ScaleSample sample;
    QString error;
    const QString line = read_line(&error);
    if (!error.isEmpty()) {
        sample.status = ScaleSample::Fault;
        sample.error = error;
        return sample;
    }
    const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QString first = words.value(0).toLower();
    // Both words wait the whole timeout, then return with the status left at its default and an
    // error text.
    if (first == QLatin1String("silent") || first == QLatin1String("offline")) {
        QThread::msleep(static_cast<unsigned long>(qMax(0, timeout_ms)));
        sample.error = QStringLiteral("весы не ответили за %1 мс").arg(timeout_ms);
        return sample;
    }
    if (first == QLatin1String("error")) {
        sample.status = ScaleSample::Fault;
        sample.error = words.mid(1).join(QLatin1Char(' '));
        return sample;
    }
    bool ok = false;
    // The first word must be whole grams, e.g. "1500 unstable" gives 1500 marked Unstable, while
    // "1.5" is refused.
    sample.grams = first.toInt(&ok);
    if (!ok || sample.grams < 0) {
        sample.status = ScaleSample::Fault;
        sample.error = QStringLiteral("непонятный ответ весов: %1").arg(line);
        return sample;
    }
    const bool unstable = words.size() > 1 && words.at(1).compare(QLatin1String("unstable"), Qt::CaseInsensitive) == 0;
    sample.status = unstable ? ScaleSample::Unstable : ScaleSample::Ok;
    return sample;
}

ScaleFactory emulated_scales(const QString& data_dir)
{
    // Each call makes a new EmulatedScale on the same file whatever kind is asked for.
    return [data_dir](ScaleKind) -> std::unique_ptr<ScaleDevice> { return std::make_unique<EmulatedScale>(data_dir); };
}

ScaleSettings scale_settings(const WorkplaceSettings& w)
{
    ScaleSettings s;
    // A flag is on only when the workplace value is exactly 1.
    s.slim = w.slim == 1;
    s.massa_k = w.slim_massa == 1;
    s.massa_k2 = w.slim_massa2 == 1;
    s.massa_by_ip = w.massa_k_com_or_ip;
    s.massa_com = w.massa_k_com;
    s.massa_ip = w.massa_k_ip;
    s.massa_div = w.massa_slim_div;
    return s;
}

bool ScaleWeight::has_weight() const
{
    bool ok = false;
    // An empty text, "0" or text that does not parse has no weight.
    return !text.isEmpty() && text.toDouble(&ok) > 0 && ok;
}

namespace {

const QString kMassaReadError = QStringLiteral("Ошибка при попытке получить вес с весов МАССА-К... ");

// Shtrih-SLIM gives kilograms, written as a plain number.
ScaleWeight read_slim(const ScaleSettings& settings, const ScaleFactory& factory)
{
    ScaleWeight result;
    std::unique_ptr<ScaleDevice> scale = factory(ScaleKind::ShtrihSlim);
    if (!scale) {
        result.message = QStringLiteral("Не удалось загрузить драйвер весов Штрих-СЛИМ, Scale45!");
        return result;
    }
    const QString failure = scale->open(QString());
    if (!failure.isEmpty()) {
        result.message = QStringLiteral("Весы Штрих-СЛИМ подключены ") + failure;
        return result;
    }
    const ScaleSample sample = scale->read_weight(settings.timeout_ms);
    scale->close();
    // SLIM also accepts an unstable reading; e.g. 1250 g gives "1.25".
    if (sample.status == ScaleSample::Ok || sample.status == ScaleSample::Unstable)
        result.text = QString::number(sample.grams / 1000.0, 'g', 10);
    else
        result.message = QStringLiteral("Весы Штрих-СЛИМ подключены ") + sample.error;
    return result;
}

// Massa-K gives grams and a stability flag; the text has massa_div decimals.
ScaleWeight read_massa(ScaleKind kind, const ScaleSettings& settings, const ScaleFactory& factory)
{
    ScaleWeight result;
    std::unique_ptr<ScaleDevice> scale = factory(kind);
    if (!scale) {
        result.message = QStringLiteral("Ошибка при попытке инициализации весов МАССА-К... драйвер не найден");
        return result;
    }
    // The reason open gave is dropped for a fixed message.
    if (!scale->open(settings.massa_by_ip ? settings.massa_ip : settings.massa_com).isEmpty()) {
        result.text.clear();
        result.message = QStringLiteral("Не удалось подключиться к весам МАССА-К!");
        return result;
    }
    const ScaleSample sample = scale->read_weight(settings.timeout_ms);
    scale->close();
    switch (sample.status) {
    case ScaleSample::Ok:
        // massa_div is held to 0..6 decimals: 1250 g with 2 gives "1.25", with 0 gives "1".
        result.text = QString::number(sample.grams / 1000.0, 'f', qBound(0, settings.massa_div, 6));
        break;
    case ScaleSample::Unstable:
        result.text.clear();
        result.message = QStringLiteral("Вес не стабилен!");
        break;
    case ScaleSample::NoAnswer:
    case ScaleSample::Fault:
        result.text.clear();
        result.message = kMassaReadError + sample.error;
        break;
    }
    return result;
}

} // namespace

ScaleWeight read_scale_weight(const ScaleSettings& settings, const ScaleFactory& factory)
{
    ScaleWeight result;
    QStringList messages;
    // Each attempt keeps its message and overwrites the text, so after every scale fails the text
    // is the last one's.
    const auto attempt = [&](const ScaleWeight& answer) {
        if (!answer.message.isEmpty())
            messages << answer.message;
        result.text = answer.text;
        return answer.has_weight();
    };
    // The || chain stops at the first weight, so later scales are not opened at all.
    if ((settings.slim && attempt(read_slim(settings, factory)))
        || (settings.massa_k && attempt(read_massa(ScaleKind::MassaK, settings, factory)))
        || (settings.massa_k2 && attempt(read_massa(ScaleKind::MassaK2, settings, factory)))) {
        return result; // a weight read: earlier scales' complaints no longer matter
    }
    result.message = messages.join(QLatin1Char('\n'));
    return result;
}

void read_scale_weight_async(QObject* receiver, const ScaleSettings& settings, ScaleFactory factory,
                             std::function<void(const ScaleWeight&)> done)
{
    // QPointer turns null if the receiver is deleted while the worker reads, and then done is not
    // called.
    QPointer<QObject> target(receiver);
    QThread* worker = QThread::create([target, settings, factory = std::move(factory), done = std::move(done)] {
        const ScaleWeight weight = read_scale_weight(settings, factory);
        // The receiver is looked at on the application's thread only.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [target, weight, done] {
                if (target)
                    done(weight);
            },
            Qt::QueuedConnection);
    });
    // The worker thread deletes itself once it has finished.
    QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}
