// The preference file read from any bytes: every key reads as its value, as
// none, or as PreferenceError; a file that is not a JSON object reads as
// empty; writing a value keeps every other key and keeps a damaged file beside
// the new one.
#include "fuzz_support.h"

#include "store/preference_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>
#include <string>

using namespace tamsel;
using tamsel::fuzz::check;
using nlohmann::ordered_json;

namespace {

// Keys read per input; more add nothing but time.
constexpr std::size_t kKeysRead = 8;
constexpr const char *kWrittenKey = "fuzz.written";

std::unique_ptr<QTemporaryDir> folder;

QString path()
{
    return folder->filePath(QStringLiteral("preferences.json"));
}

void writeFile(const QString &name, const std::uint8_t *data, std::size_t size)
{
    QFile file(name);
    check(file.open(QIODevice::WriteOnly | QIODevice::Truncate), "the input file can be written");
    check(file.write(reinterpret_cast<const char *>(data), static_cast<qint64>(size)) == static_cast<qint64>(size),
          "the input file is written whole");
}

QByteArray readFile(const QString &name)
{
    QFile file(name);
    check(file.open(QIODevice::ReadOnly), "a file that should be there can be read");
    return file.readAll();
}

// What a key reads as: the outer none stands for PreferenceError.
using TextRead = std::optional<std::optional<std::string>>;
using IntegerRead = std::optional<std::optional<std::int64_t>>;
const TextRead kUnsetText{std::optional<std::string>()};
const IntegerRead kUnsetInteger{std::optional<std::int64_t>()};

TextRead textOf(store::PreferenceFile &file, const std::string &key)
{
    try {
        return file.text(key);
    } catch (const store::PreferenceError &) {
        return std::nullopt;
    }
}

IntegerRead integerOf(store::PreferenceFile &file, const std::string &key)
{
    try {
        return file.integer(key);
    } catch (const store::PreferenceError &) {
        return std::nullopt;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // A folder in memory where there is one: every input is written and renamed.
    const QString base = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    folder = std::make_unique<QTemporaryDir>(base + QStringLiteral("/tamsel-fuzz-prefs-XXXXXX"));
    check(folder->isValid(), "a temporary folder can be made");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    QFile::remove(path() + QStringLiteral(".damaged"));
    writeFile(path(), data, size);
    const auto parsed = ordered_json::parse(data, data + size, nullptr, /*allow_exceptions=*/false);
    const bool isObject = parsed.is_object();

    store::PreferenceFile file(path());
    file.reload();
    std::vector<std::pair<std::string, std::pair<TextRead, IntegerRead>>> before;
    if (isObject) {
        for (const auto &[key, value] : parsed.items()) {
            if (before.size() == kKeysRead)
                break;
            const auto text = textOf(file, key);
            const auto integer = integerOf(file, key);
            check(!value.is_null() || (text == kUnsetText && integer == kUnsetInteger), "a null value reads as unset");
            check(text.has_value() == (value.is_null() || value.is_string()), "only a text reads as a text");
            before.emplace_back(key, std::make_pair(text, integer));
        }
    } else {
        check(textOf(file, kWrittenKey) == kUnsetText, "a damaged file reads as empty");
    }

    file.setText(kWrittenKey, "value");
    store::PreferenceFile again(path());
    check(textOf(again, kWrittenKey) == TextRead(std::optional<std::string>("value")), "a written value reads back");
    for (const auto &[key, values] : before) {
        if (key == kWrittenKey)
            continue;
        check(textOf(again, key) == values.first && integerOf(again, key) == values.second,
              "writing one value keeps the others");
    }
    if (!isObject)
        check(readFile(path() + QStringLiteral(".damaged")) == QByteArray(reinterpret_cast<const char *>(data),
                                                                          static_cast<qsizetype>(size)),
              "a damaged file is kept beside the new one");
    return 0;
}
