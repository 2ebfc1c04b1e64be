// zerimo-backoffice: the development back office.
//
//   zerimo-backoffice [--host ADDR] [--port N] [--data DIR] [--seed KIND]
//                     [--tls CERT KEY] [--schema DIR] [--ikkm-port N [--ikkm-key KEY]]
//
// With --port 0 (the default) a free port is chosen and printed as the only
// line on standard output, "PORT <n>", so that scripts and tests can read it.
// Everything else goes to standard error. Ends on SIGINT or SIGTERM.
#include "BackOfficeServer.h"
#include "IkkmDeviceServer.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>
#include <memory>

namespace {

void usage()
{
    std::fputs("usage: zerimo-backoffice [--host ADDR] [--port N] [--data DIR] [--seed KIND]\n"
               "                         [--tls CERT KEY] [--schema DIR]\n"
               "  --host ADDR    address to listen on (default 127.0.0.1, loopback only)\n"
               "  --port N       port; 0 = any free port, printed as \"PORT <n>\" (default 0)\n"
               "  --data DIR     folder of the server's store (default: a temporary folder)\n"
               "  --seed KIND    fill an empty store: demo (a small cafe), large (the cafe grown to benchmark size)\n"
               "                 or huge (a catalogue of 500 000 items)\n"
               "  --tls CERT KEY serve HTTPS with this PEM certificate and key\n"
               "  --schema DIR   folder of structure.txt and scripts.txt (default: the source tree's)\n"
               "  --ikkm-port N  also serve an emulated iKKM device on this port (0 = any free port,\n"
               "                 printed as \"IKKM_PORT <n>\"); --ikkm-key KEY its first web-api key (1001)\n",
               stderr);
}

struct IkkmConfig
{
    int port = -1; // -1: no iKKM device
    QString key = QStringLiteral("1001");
};

bool parse(const QStringList& args, ServerConfig& config, IkkmConfig& ikkm)
{
    for (int i = 1; i < args.size(); ++i) {
        const QString& arg = args[i];
        // next moves the following argument into out and steps i past it; at the end of the list
        // it returns false, so the option falls to the final else and fails the parse.
        const auto next = [&](QString& out) {
            if (i + 1 >= args.size())
                return false;
            out = args[++i];
            return true;
        };
        QString value;
        // The empty bodies do nothing more, because next already stored the value while the
        // condition was tested.
        if (arg == QLatin1String("--host") && next(config.host)) {
        } else if (arg == QLatin1String("--port") && next(value)) {
            bool ok = false;
            config.port = value.toInt(&ok);
            // 0 is accepted and means any free port; "--port 70000" converts but is rejected as
            // out of range.
            if (!ok || config.port < 0 || config.port > 65535)
                return false;
        } else if (arg == QLatin1String("--data") && next(config.data_dir)) {
        } else if (arg == QLatin1String("--seed") && next(config.seed)) {
        } else if (arg == QLatin1String("--tls") && next(config.tls_cert) && next(config.tls_key)) {
        } else if (arg == QLatin1String("--schema") && next(config.schema_dir)) {
        } else if (arg == QLatin1String("--ikkm-port") && next(value)) {
            bool ok = false;
            ikkm.port = value.toInt(&ok);
            if (!ok || ikkm.port < 0 || ikkm.port > 65535)
                return false;
        } else if (arg == QLatin1String("--ikkm-key") && next(ikkm.key)) {
        } else {
            // An unknown argument, or a known one missing its value, fails the whole parse, and
            // main then prints usage and returns 2.
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ServerConfig config;
    IkkmConfig ikkm_config;
    if (!parse(app.arguments(), config, ikkm_config)) {
        usage();
        return 2;
    }
    std::unique_ptr<QTemporaryDir> temporary;
    // Without --data the store lives in a QTemporaryDir, which removes the folder when main
    // returns.
    if (config.data_dir.isEmpty()) {
        temporary = std::make_unique<QTemporaryDir>();
        config.data_dir = temporary->path();
    }

    // The signals are taken by sigwait below; the server's threads inherit the mask.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    // The block has to come before BackOfficeServer starts its threads: a new thread takes the
    // mask of its creator, and an unblocked thread could receive SIGINT and end the process by the
    // default action instead of sigwait returning.
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    BackOfficeServer server(config);
    QString error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "zerimo-backoffice: %s\n", qPrintable(error));
        return 1;
    }
    // The port line is written before the optional iKKM line, so a reader sees "PORT" first.
    std::fprintf(stdout, "PORT %d\n", server.port());
    std::unique_ptr<IkkmDeviceServer> ikkm;
    if (ikkm_config.port >= 0) {
        ikkm = std::make_unique<IkkmDeviceServer>(ikkm_config.key);
        // The device listens on the same host address as the back office.
        if (!ikkm->start(config.host, ikkm_config.port, &error)) {
            std::fprintf(stderr, "zerimo-backoffice: iKKM: %s\n", qPrintable(error));
            return 1;
        }
        std::fprintf(stdout, "IKKM_PORT %d\n", ikkm->port());
    }
    // Standard output to a pipe is fully buffered, so without this flush a waiting script would
    // read the port lines only at exit.
    std::fflush(stdout);
    std::fprintf(stderr, "zerimo-backoffice: serving %s://%s:%d, data in %s\n",
                 config.tls_cert.isEmpty() ? "http" : "https", qPrintable(config.host), server.port(),
                 qPrintable(config.data_dir));

    int signal_number = 0;
    // The main thread blocks here with no Qt event loop running; the signal number is not used
    // afterwards.
    sigwait(&stop_signals, &signal_number);
    // The device stops first, then the server is stopped and waited for, and the temporary folder
    // goes last when main returns.
    if (ikkm)
        ikkm->stop();
    server.stop();
    server.wait();
    return 0;
}
