// tamsel-miner: mines to a wallet address without a window.
#include "api/tls_trust.h"
#include "headless_miner.h"
#include "options.h"
#include "safe_text.h"
#include "shutdown_request.h"

#include <QCoreApplication>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <iostream>

using namespace tamsel;

// A bad command line or --help returns before the event loop runs or a miner exists. Otherwise the
// exit code travels from the run() coroutine through the callback into exitCode.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("tamsel-miner");

    miner::MinerOptions options;
    try {
        // An unset variable leaves this empty and the default interval stands; a variable set to
        // an empty text is passed on and refused by parseOptions().
        std::optional<std::string> interval;
        if (qEnvironmentVariableIsSet(miner::kStatusIntervalEnvironment))
            interval = qEnvironmentVariable(miner::kStatusIntervalEnvironment).toStdString();
        // mid(1) drops the program name, since parseOptions() puts its own in front.
        options = miner::parseOptions(app.arguments().mid(1), interval);
    } catch (const miner::OptionError &error) {
        std::cerr << "tamsel-miner: " << error.what() << std::endl;
        return miner::kExitBadCommandLine;
    }
    if (options.help) {
        std::cout << miner::helpText();
        return miner::kExitStopped;
    }
    try {
        api::TlsTrust::applyStartupOptions(app.arguments());
    } catch (const api::TlsTrustError &error) {
        std::cerr << "tamsel-miner: " << miner::cleanLine(error.what()) << std::endl;
        return miner::kExitBadCommandLine;
    }

    // Declared before headless, so it outlives the object that run() connects to it.
    miner::ShutdownRequest shutdown;
    miner::HeadlessMiner headless(options, std::cout, std::cerr);
    // Stays at failure unless the coroutine finishes and delivers its own code.
    int exitCode = miner::kExitFailed;
    // Started from the event loop, so that a run that ends at once still ends it.
    QTimer::singleShot(0, &headless, [&] {
        QCoro::connect(headless.run(shutdown), &app, [&](int code) {
            exitCode = code;
            QCoreApplication::exit(code);
        });
    });
    QCoreApplication::exec();
    shutdown.finished();
    return exitCode;
}
