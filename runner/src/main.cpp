// tamsel-pc: one copy per user, the main window, and the close flow; the
// application itself lives in tamsel-app.
#include "platform.h"
#include "runner_window.h"
#include "single_instance.h"

#include "app/entry.h"
#include "app/options.h"
#include "app/window_channel.h"

#include <QApplication>
#include <QTextStream>

#include <exception>

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

void printLine(const QString &text)
{
    QTextStream(stderr) << text << Qt::endl;
}

} // namespace

int main(int argc, char **argv)
{
    using namespace tamsel;
    runner::prepareProcess();

    // Read before any window exists, so help and usage errors need no display.
    const auto parsed = app::parseAppOptions(runner::commandLineArguments(argc, argv));
    if (const auto *help = std::get_if<app::HelpRequested>(&parsed)) {
        QTextStream(stdout) << help->text;
        return kExitOk;
    }
    if (const auto *error = std::get_if<app::OptionsError>(&parsed)) {
        printLine(QStringLiteral("tamsel-pc: ") + error->message);
        return kExitUsage;
    }
    const auto &options = std::get<app::AppOptions>(parsed);

    QApplication qapp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tamsel PC"));
    QApplication::setApplicationDisplayName(QStringLiteral("Tamsel"));
    QApplication::setDesktopFileName(QStringLiteral("tamsel-pc"));

    runner::SingleInstance instance(options.instanceKey());
    if (instance.claim() == runner::SingleInstance::Outcome::HandedOver)
        return kExitOk;

    app::WindowChannel &channel = app::WindowChannel::shared();
    std::unique_ptr<QWidget> root;
    try {
        root = app::startApplication(qapp, options, channel);
    } catch (const std::exception &e) {
        // Nowhere safe to keep the wallet, or an unusable opt-in file: say
        // why on the console and show no screen.
        printLine(QStringLiteral("tamsel-pc: ") + QString::fromUtf8(e.what()));
        return kExitFailed;
    }

    runner::RunnerWindow window(&channel);
    window.setContent(root.release());
    QObject::connect(&instance, &runner::SingleInstance::activationRequested, &window,
                     &runner::RunnerWindow::restoreAndActivate);
    // The title bar takes the system's light or dark look before the first
    // frame, so a dark desktop never sees it flash light.
    runner::followSystemTitleBarTheme(&window);
    window.showWhenReady();
    instance.setWindow(&window);
    return qapp.exec();
}
