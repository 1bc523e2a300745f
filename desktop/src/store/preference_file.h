// A per-user JSON file of text and integer values, held in memory between
// reloads and rewritten whole and atomically on every change.
#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace tamsel::store {

// The preference file could not be read or written, or a key holds a value of
// the other type.
class PreferenceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class PreferenceFile {
public:
    // Nothing is read until the first access.
    explicit PreferenceFile(QString path);

    const QString &path() const { return _path; }

    // Drops the values held and reads the file again. A missing file holds no
    // values; a file that is not a JSON object reads as empty and is kept
    // beside the new one (path + ".damaged") when it is first overwritten.
    void reload();

    // None when unset; PreferenceError when the key holds another type.
    std::optional<std::string> text(const std::string &key);
    std::optional<std::int64_t> integer(const std::string &key);

    // Stores the value and rewrites the file (temporary file, flush, rename).
    void setText(const std::string &key, const std::string &value);
    void setInteger(const std::string &key, std::int64_t value);

private:
    void _ensureLoaded();
    const nlohmann::ordered_json *_find(const std::string &key);
    void _save(nlohmann::ordered_json values);

    QString _path;
    nlohmann::ordered_json _values = nlohmann::ordered_json::object();
    bool _loaded = false;
    bool _damaged = false;
};

} // namespace tamsel::store
