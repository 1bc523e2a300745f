#include "hashing_threads.h"

#include <QDir>
#include <QFile>

namespace tamsel::miner {

namespace {
constexpr const char *kThreadsFolder = "/proc/self/task";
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
        if (name.startsWith("tamsel-miner-") || name.startsWith("tamsel-stratum-"))
            ++count;
    }
    return count;
}

} // namespace tamsel::miner
