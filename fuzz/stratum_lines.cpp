// The Stratum client's receive side: the same bytes, delivered whole, one byte
// at a time and in chunks whose lengths the input chooses, must give the same
// jobs, difficulties and failure. Nothing may escape but the client's own
// failure event. Lines end at line feeds, so the chunking never matters.
#include "fuzz_support.h"

#include "mining/stratum/client.h"

#include <QCoreApplication>

#include <cstring>

#include <memory>
#include <string>
#include <vector>

using namespace tamsel;
using tamsel::fuzz::check;

namespace {

// Everything a listener heard, in order.
struct Heard {
    std::vector<stratum::StratumJob> jobs;
    std::vector<std::string> errors;
    std::vector<double> difficulties;
    bool jobsEnded = false;
    std::optional<std::string> failure;
    bool closed = false;

    bool operator==(const Heard &other) const
    {
        // Difficulties compare bit for bit, so that NaN is equal to itself.
        if (difficulties.size() != other.difficulties.size())
            return false;
        for (std::size_t i = 0; i < difficulties.size(); ++i) {
            if (std::memcmp(&difficulties[i], &other.difficulties[i], sizeof(double)) != 0)
                return false;
        }
        return jobs == other.jobs && errors == other.errors && jobsEnded == other.jobsEnded
            && failure == other.failure && closed == other.closed;
    }
};

// Feeds `bytes` in pieces of the given lengths (cycled) to a fresh client.
Heard feed(const QByteArray &bytes, const std::vector<qsizetype> &lengths)
{
    QObject context;
    Heard heard;
    stratum::StratumClient client(stratum::PoolEndpoint{"127.0.0.1", 3333});
    auto jobs = client.watchJobs(
        &context, [&](const stratum::StratumJob &job) { heard.jobs.push_back(job); },
        [&](const std::string &error) { heard.errors.push_back(error); }, [&] { heard.jobsEnded = true; });
    auto difficulties =
        client.watchDifficulties(&context, [&](double difficulty) { heard.difficulties.push_back(difficulty); });

    qsizetype at = 0;
    for (std::size_t i = 0; at < bytes.size(); ++i) {
        const qsizetype length = lengths[i % lengths.size()];
        client._onData(bytes.mid(at, length));
        at += length;
    }
    // Events reach listeners from the event loop only.
    QCoreApplication::sendPostedEvents();
    heard.failure = client.failure();
    heard.closed = client.isClosed();
    return heard;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    // The first byte chooses the chunk lengths of the third delivery.
    const std::vector<qsizetype> chosen = {1 + (data[0] & 0x07), 1 + (data[0] >> 3)};
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), static_cast<qsizetype>(size - 1));

    const Heard whole = feed(bytes, {bytes.size() + 1});
    check(feed(bytes, {1}) == whole, "byte by byte gives what one chunk gives");
    check(feed(bytes, chosen) == whole, "any chunking gives what one chunk gives");
    check(whole.closed == whole.failure.has_value(), "only a failure closes a client that never connected");
    check(whole.errors.size() <= 1, "at most one failure is reported");
    return 0;
}
