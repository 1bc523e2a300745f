/*
 * Holds preferences as a JSON object in memory and writes it back whole on each change. The first
 * access loads the file and later reads use the copy in memory. A setter edits a copy of the
 * values, which replaces the held ones only after the file is committed, so a failed write changes
 * nothing in memory. Edits made to the file by another program are seen only after a reload, and a
 * set before that overwrites them.
 */
#include "store/preference_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <limits>

namespace tamsel::store {

namespace {

// Indentation of the written file, so a person can read and edit it.
constexpr int kJsonIndent = 2;

const char *typeName(const nlohmann::ordered_json &value)
{
    if (value.is_string())
        return "a text";
    if (value.is_number_integer())
        return "an integer";
    // Other kinds use the JSON library's own names, such as "boolean" or "object".
    return value.type_name();
}

std::string quoted(const QString &path)
{
    return "\"" + QDir::toNativeSeparators(path).toStdString() + "\"";
}

} // namespace

PreferenceFile::PreferenceFile(QString path) : _path(std::move(path)) {}

void PreferenceFile::reload()
{
    QFile file(_path);
    if (!file.exists()) {
        _values = nlohmann::ordered_json::object();
        _damaged = false;
        // A missing file counts as loaded, so later accesses do not look at the disk again.
        _loaded = true;
        return;
    }
    // Both throws come before any member is assigned, so a failed reload keeps the earlier values.
    if (!file.open(QIODevice::ReadOnly))
        throw PreferenceError("The preference file " + quoted(_path) + " could not be read: "
                              + file.errorString().toStdString() + ".");
    const QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw PreferenceError("The preference file " + quoted(_path) + " could not be read: "
                              + file.errorString().toStdString() + ".");

    auto parsed = nlohmann::ordered_json::parse(content.begin(), content.end(), nullptr,
                                                /*allow_exceptions=*/false);
    // Text that does not parse yields a discarded value, which is not an object. Broken syntax, an
    // empty file and valid JSON such as [1] are therefore all treated as damaged.
    _damaged = !parsed.is_object();
    _values = _damaged ? nlohmann::ordered_json::object() : std::move(parsed);
    _loaded = true;
}

std::optional<std::string> PreferenceFile::text(const std::string &key)
{
    const auto *value = _find(key);
    if (!value)
        return std::nullopt;
    if (!value->is_string())
        throw PreferenceError("The preference \"" + key + "\" holds " + typeName(*value)
                              + ", not a text.");
    return value->get<std::string>();
}

std::optional<std::int64_t> PreferenceFile::integer(const std::string &key)
{
    const auto *value = _find(key);
    if (!value)
        return std::nullopt;
    // The parser stores non-negative integers as unsigned, so those need an upper bound:
    // 9223372036854775807 passes and 9223372036854775808 is refused. Negative ones already fit,
    // and 5.0 is a float and is refused.
    const bool fits = value->is_number_integer()
                      && (!value->is_number_unsigned()
                          || value->get<std::uint64_t>()
                                 <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
    if (!fits)
        throw PreferenceError("The preference \"" + key + "\" holds " + typeName(*value)
                              + ", not a 64-bit integer.");
    return value->get<std::int64_t>();
}

void PreferenceFile::setText(const std::string &key, const std::string &value)
{
    _ensureLoaded();
    auto values = _values;
    values[key] = value;
    _save(std::move(values));
}

void PreferenceFile::setInteger(const std::string &key, std::int64_t value)
{
    _ensureLoaded();
    auto values = _values;
    values[key] = value;
    _save(std::move(values));
}

void PreferenceFile::_ensureLoaded()
{
    if (!_loaded)
        reload();
}

const nlohmann::ordered_json *PreferenceFile::_find(const std::string &key)
{
    _ensureLoaded();
    const auto found = _values.find(key);
    // A JSON null reads as unset. The returned pointer refers into _values and is good only until
    // the next reload or set.
    if (found == _values.end() || found->is_null())
        return nullptr;
    return &*found;
}

void PreferenceFile::_save(nlohmann::ordered_json values)
{
    // This lambda always throws, so the code after each check runs only when the check passed.
    const auto fail = [this](const QString &reason) {
        throw PreferenceError("The preference file " + quoted(_path) + " could not be written: "
                              + reason.toStdString() + ".");
    };
    const QFileInfo info(_path);
    if (!QDir().mkpath(info.absolutePath()))
        fail(QStringLiteral("its folder could not be created"));

    // A damaged file is kept once rather than lost under the new content.
    if (_damaged && QFile::exists(_path)) {
        const QString keep = _path + QStringLiteral(".damaged");
        // QFile::copy does not overwrite, so an older kept copy has to go first.
        QFile::remove(keep);
        if (!QFile::copy(_path, keep))
            fail(QStringLiteral("the damaged file could not be kept as ") + keep);
    }

    // QSaveFile writes a temporary file, syncs it to disk and renames it over
    // the old one, so a crash leaves either the old or the new file.
    QSaveFile file(_path);
    if (!file.open(QIODevice::WriteOnly))
        fail(file.errorString());
    // The replace handler substitutes invalid UTF-8 in a value, where the default handler would
    // throw.
    const std::string text =
        values.dump(kJsonIndent, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
    if (file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()))
        fail(file.errorString());
    // Until the commit the old file is untouched; leaving earlier by an exception discards the
    // temporary one.
    if (!file.commit())
        fail(file.errorString());

    _values = std::move(values);
    _damaged = false;
}

} // namespace tamsel::store
