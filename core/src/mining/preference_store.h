// The persistent per-user key-value store as the mining code sees it. Core
// reads and writes text values through this face only; the desktop's
// preference file implements it.
#pragma once

#include <QCoroTask>

#include <optional>
#include <string>

namespace tamsel::mining {

class PreferenceStore {
public:
    virtual ~PreferenceStore() = default;

    // Reads every value again from the backing storage, dropping what was held.
    virtual QCoro::Task<void> reload() = 0;

    // The text stored under the key, or none when the key is unset. Fails when
    // the key holds a value of another type.
    virtual QCoro::Task<std::optional<std::string>> getText(std::string key) = 0;

    // Stores the text under the key; complete once it is on disk.
    virtual QCoro::Task<void> setText(std::string key, std::string value) = 0;
};

} // namespace tamsel::mining
