#include "hashing_threads.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace tamsel::miner {

namespace {

constexpr const char *kThreadsFolder = "/proc/self/task";

// "tamsel-miner-3", and "tamsel-stratum-12" as the system shortens it to
// fifteen characters ("tamsel-strat-12").
const QRegularExpression kWorkerName(QStringLiteral("^tamsel-(miner|strat[a-z]*)-[0-9]+$"));

} // namespace

std::optional<int> liveHashingThreads()
{
    const QDir tasks(kThreadsFolder);
    if (!tasks.exists())
        return std::nullopt;
    int count = 0;
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + "/comm"));
        if (!comm.open(QIODevice::ReadOnly))
            continue; // the thread ended while the folder was read
        const QByteArray name = comm.readAll().trimmed();
        if (kWorkerName.match(QString::fromUtf8(name)).hasMatch())
            ++count;
    }
    return count;
}

} // namespace tamsel::miner
