#include "bench_util.h"

#include "BackofficeServer.h"
#include "MainLogic.h"
#include "TFM_MAIN.h"
#include "touch_style.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

// Start-up, measured twice:
// - login_pad_painted_vs_empty_window: in this process, the main screen
//   shown and painted (the start sequence runs after its first frame),
//   against an empty window shown and painted;
// - start_to_login_pad_50k_items_vs_empty_window_process: the program from
//   process start to its painted login pad after the start sequence, on a
//   workstation holding the large shop's 50 000-item menu (filled into the
//   menu cache on the way), against a process that paints an empty window.
// Neither baseline does the program's work: they are the floor of showing a
// window at all, and the ratios say how far above it the program starts.
namespace {

const char* const kEmptyWindow = "--empty-window";

class NoScreens : public InterfaceScreens
{
public:
    void open_interface_screen(const InterfaceRow&) override {}
};

// Shows a widget and waits for its first painted frame; the widget is deleted.
bool painted(QWidget* widget)
{
    widget->resize(1280, 800);
    widget->show();
    const bool exposed = QTest::qWaitForWindowExposed(widget);
    const bool frame = !widget->grab().isNull();
    delete widget;
    return exposed && frame;
}

// The baseline process: an empty window painted, then the ready file.
int empty_window_process(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (!painted(new QWidget))
        return 1;
    QFile ready(QString::fromLocal8Bit(argv[2]));
    return ready.open(QIODevice::WriteOnly) && ready.write("ready\n") > 0 ? 0 : 1;
}

void in_process_benchmark(bool mysql)
{
    BenchWorkstation station(mysql);
    if (!station.ok)
        return;
    NoScreens screens;
    MainLogic logic(*station.ctx, screens);
    bool ours_painted = false, bare_painted = false;
    compare(QStringLiteral("login_pad_painted_vs_empty_window_%1").arg(station.engine()), 1,
            {{}, [&] { ours_painted = painted(new TFM_MAIN(*station.ctx, logic)); }, [&] { return qint64(ours_painted); }},
            {{}, [&] { bare_painted = painted(new QWidget); }, [&] { return qint64(bare_painted); }});
}

// A process started and timed until it writes its ready file.
struct ReadyProcess
{
    ReadyProcess(QString program, QStringList arguments, QProcessEnvironment env, QString ready_file)
        : program(std::move(program)), arguments(std::move(arguments)), env(std::move(env)), ready_file(std::move(ready_file))
    {
    }

    QString program;
    QStringList arguments;
    QProcessEnvironment env;
    QString ready_file;
    QProcess process;

    void prepare() { QFile::remove(ready_file); }
    void run()
    {
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, arguments);
        QElapsedTimer waited;
        waited.start();
        while (!QFile::exists(ready_file) && waited.elapsed() < 180000
               && (process.state() != QProcess::NotRunning || waited.elapsed() < 100))
            process.waitForFinished(1);
    }
    // The resident memory of the process once it got there and sat idle a
    // moment (MB; 0 when it is gone).
    double rss_mb = 0;

    // 1 when it got there; the process is ended either way.
    qint64 work()
    {
        const bool reached = QFile::exists(ready_file);
        rss_mb = 0;
        if (reached && process.state() != QProcess::NotRunning) {
            QTest::qWait(500);
            QFile status(QStringLiteral("/proc/%1/status").arg(process.processId()));
            if (status.open(QIODevice::ReadOnly))
                for (const QByteArray& line : status.readAll().split('\n'))
                    if (line.startsWith("VmRSS:"))
                        rss_mb = line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
        }
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(20000))
                process.kill();
            process.waitForFinished(5000);
        }
        if (!reached)
            std::printf("%s did not get ready:\n%s\n", qPrintable(program), process.readAll().constData());
        return reached ? 1 : 0;
    }
};

void process_benchmark(BackofficeServer& server, bool mysql)
{
    const QString name = QStringLiteral("start_to_login_pad_50k_items_vs_empty_window_process_%1").arg(engine_label(mysql));
    QTemporaryDir dir;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", dir.path());
    env.insert("XDG_DATA_HOME", dir.filePath("xdg-data"));
    env.insert("XDG_CONFIG_HOME", dir.filePath("xdg-config"));
    env.insert("XDG_RUNTIME_DIR", dir.filePath("runtime"));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    QDir().mkpath(dir.filePath("runtime"));
    QFile::setPermissions(dir.filePath("runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QStringList workstation{"--data-dir", dir.filePath("data"), "--settings", dir.filePath("workstation.ini")};
    QString output;
    const auto zerimo = [&](const QStringList& args, const QByteArray& input = {}) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(ZERIMO_BINARY, workstation + args);
        p.write(input);
        p.closeWriteChannel();
        p.waitForFinished(600000);
        output = QString::fromUtf8(p.readAll());
        return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    };
    const QString database = QStringLiteral("zbench_start_%1").arg(QCoreApplication::applicationPid());
    bool ready = zerimo({"config", "set", "develop_url", server.url()}) && zerimo({"config", "set", "login", "kassa1.democafe"})
        && zerimo({"config", "set", "saveLogin", "1"}) && zerimo({"config", "set", "windowed", "1"})
        && zerimo({"config", "set", "pass"}, "demo\n")
        // The demo café registers its sales: on the emulated register, as in the demo.
        && zerimo({"config", "set", "device_backend", "emulator"});
    if (mysql)
        ready = ready && zerimo({"config", "set", "base_type", "mariaDB"})
            && zerimo({"config", "set", "server", BenchMariaDb::socket()}) && zerimo({"config", "set", "base_name", database})
            && zerimo({"config", "set", "base_user_name", BenchMariaDb::user()})
            && zerimo({"config", "set", "base_user_pass"}, BenchMariaDb::password().toUtf8() + "\n")
            && zerimo({"--yes", "db-check"});
    else
        ready = ready && zerimo({"config", "set", "base_type", "sqlite"});
    // The first synchronisation brings the large shop's menu.
    ready = ready && zerimo({"sync"}) && zerimo({"db-check"});
    if (!ready) {
        bench_fail(name, "the workstation was not set up: " + output);
        return;
    }
    const std::unique_ptr<RawDb> db =
        mysql ? RawDb::mariadb(BenchMariaDb::socket(), BenchMariaDb::user(), BenchMariaDb::password(), database)
              : RawDb::sqlite_file(output.section("database: ", 1).section('\n', 0, 0).trimmed());
    const qint64 items = db ? db->number("SELECT COUNT(*) FROM s_items WHERE isgroup = 0") : -1;
    if (items < 50000) {
        bench_fail(name, QStringLiteral("the workstation holds %1 items, not the large shop's").arg(items));
    } else {
        ReadyProcess program(ZERIMO_BINARY, workstation + QStringList{"--ready-file", dir.filePath("ready")}, env,
                             dir.filePath("ready"));
        ReadyProcess window(QCoreApplication::applicationFilePath(), {kEmptyWindow, dir.filePath("window-ready")}, env,
                            dir.filePath("window-ready"));
        std::vector<double> rss;
        const bool measured = compare(name, 1,
                                      {[&] { program.prepare(); },
                                       [&] { program.run(); },
                                       [&] {
                                           const qint64 done = program.work();
                                           rss.push_back(program.rss_mb);
                                           return done;
                                       }},
                                      {[&] { window.prepare(); }, [&] { window.run(); }, [&] { return window.work(); }});
        const QString rss_name = QStringLiteral("rss_idle_%1k_items_%2").arg(items / 1000).arg(engine_label(mysql));
        if (measured && median(rss) > 0) {
            std::printf("BENCH %s mb=%.1f\n", qPrintable(rss_name), median(rss));
            std::fflush(stdout);
        } else if (measured) {
            bench_fail(rss_name, "the program's memory was not read");
        }
    }
    if (mysql && db)
        db->exec(("DROP DATABASE `" + database + "`").toUtf8().constData());
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc == 3 && qstrcmp(argv[1], kEmptyWindow) == 0)
        return empty_window_process(argc, argv);
    QApplication app(argc, argv);
    apply_touch_style(app);
    const std::vector<bool> engines = bench_engines_mysql();
    for (const bool mysql : engines)
        in_process_benchmark(mysql);
    BackofficeServer server(QStringLiteral("large"));
    if (!server.running()) {
        bench_fail("start_to_login_pad", "the development back office did not start");
        return bench_exit_code();
    }
    for (const bool mysql : engines)
        process_benchmark(server, mysql);
    return bench_exit_code();
}
