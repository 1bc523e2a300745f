// tamsel-devnet: a local chain with the HTTPS API server and a Stratum pool.
#include "node/devnet.h"
#include "node/signal_watcher.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

int main(int argc, char **argv)
{
    using namespace tamsel::devnet;
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("tamsel-devnet");
    QCoreApplication::setApplicationVersion(TAMSEL_VERSION);

    auto parsed = parseOptions(app);
    // The parse result holds either a message or the options. Bad options exit with 2, a failure
    // while starting or running with 1.
    if (auto *problem = std::get_if<std::string>(&parsed)) {
        QTextStream(stderr) << "tamsel-devnet: " << QString::fromStdString(*problem) << "\n";
        return 2;
    }
    const Options &options = std::get<Options>(parsed);

    try {
        SignalWatcher stopWatcher;
        QObject::connect(&stopWatcher, &SignalWatcher::stopRequested, &app, &QCoreApplication::quit);
        Devnet devnet(options);
        // The JSON line goes to stdout and the readable text to stderr, so a program can parse
        // stdout alone. Without the flush, a piped stdout could hold the line back while the event
        // loop runs.
        std::fputs((devnet.announcement() + "\n").c_str(), stdout);
        std::fflush(stdout);
        QTextStream(stderr) << "tamsel-devnet: " << QString::fromStdString(devnet.summary()) << "\n";
        const int code = app.exec();
        // Reached only when the event loop ends normally; an exception skips this save.
        devnet.save();
        return code;
    } catch (const std::exception &e) {
        QTextStream(stderr) << "tamsel-devnet: " << e.what() << "\n";
        return 1;
    }
}
