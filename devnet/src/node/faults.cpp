/*
 * Keeps at most one fault per target in a map and translates between that map and the JSON of test
 * requests. setFromJson checks a whole request before it stores anything, toJson writes the map
 * back out, and the two tables supply the names for both directions. Code that acts on a fault
 * gets it through take, which uses up one count, or peek, which does not. There is no lock, so
 * calls must not overlap between threads.
 */
#include "node/faults.h"

#include <array>
#include <utility>

namespace tamsel::devnet {

namespace {

// The JSON names, read in both directions. A new target needs an entry here, or setFromJson cannot
// find it and toJson writes it as "unknown".
constexpr std::array<std::pair<FaultTarget, std::string_view>, 5> kTargets{{
    {FaultTarget::balance, "balance"},
    {FaultTarget::work, "work"},
    {FaultTarget::submit, "submit"},
    {FaultTarget::broadcast, "broadcast"},
    {FaultTarget::pool, "pool"},
}};

constexpr std::array<std::pair<FaultKind, std::string_view>, 9> kKinds{{
    {FaultKind::delay, "delay"},
    {FaultKind::status429, "status_429"},
    {FaultKind::status500, "status_500"},
    {FaultKind::status503Html, "status_503_html"},
    {FaultKind::malformed, "malformed"},
    {FaultKind::foreignPayout, "foreign_payout"},
    {FaultKind::disconnect, "disconnect"},
    {FaultKind::garbage, "garbage"},
    {FaultKind::noNotify, "no_notify"},
}};

constexpr int kMaxTimes = 1'000'000;

} // namespace

std::optional<FaultTarget> FaultBoard::targetFromName(std::string_view name)
{
    for (const auto &[target, text] : kTargets)
        if (text == name)
            return target;
    return std::nullopt;
}

std::string_view FaultBoard::nameOf(FaultTarget target)
{
    for (const auto &[t, text] : kTargets)
        if (t == target)
            return text;
    return "unknown";
}

std::optional<FaultKind> FaultBoard::kindFromName(std::string_view name)
{
    for (const auto &[kind, text] : kKinds)
        if (text == name)
            return kind;
    return std::nullopt;
}

std::string_view FaultBoard::nameOf(FaultKind kind)
{
    for (const auto &[k, text] : kKinds)
        if (k == kind)
            return text;
    return "unknown";
}

bool FaultBoard::fits(FaultTarget target, FaultKind kind)
{
    // Without a default label, compilers can warn when a new FaultKind is not handled here; a
    // value that matches no case ends in false.
    switch (kind) {
    case FaultKind::delay:
    case FaultKind::malformed:
        return true;
    case FaultKind::status429:
    case FaultKind::status500:
    case FaultKind::status503Html:
        return target != FaultTarget::pool;
    case FaultKind::foreignPayout:
        return target == FaultTarget::work || target == FaultTarget::pool;
    case FaultKind::disconnect:
    case FaultKind::garbage:
    case FaultKind::noNotify:
        return target == FaultTarget::pool;
    }
    return false;
}

// Returns at the first problem, and _faults changes only after the last check, so a refused
// request leaves the fault in force as it was.
std::optional<std::string> FaultBoard::setFromJson(const nlohmann::json &request)
{
    if (!request.is_object())
        return "The fault request must be a JSON object.";
    const auto targetField = request.find("target");
    const auto kindField = request.find("kind");
    if (targetField == request.end() || !targetField->is_string())
        return "The fault request needs a \"target\": balance, work, submit, broadcast or pool.";
    if (kindField == request.end() || !kindField->is_string())
        return "The fault request needs a \"kind\".";
    const auto target = targetFromName(targetField->get<std::string>());
    if (!target)
        return "There is no fault target named \"" + targetField->get<std::string>() + "\".";
    const auto kind = kindFromName(kindField->get<std::string>());
    if (!kind)
        return "There is no fault kind named \"" + kindField->get<std::string>() + "\".";
    if (!fits(*target, *kind))
        return "The fault \"" + std::string(nameOf(*kind)) + "\" does not apply to \""
            + std::string(nameOf(*target)) + "\".";

    Fault fault;
    fault.kind = *kind;
    // Without "times", remaining stays 0 and the fault lasts until it is cleared.
    if (const auto times = request.find("times"); times != request.end()) {
        // The range is checked in 64 bits before the cast to int: 1000000 passes and 1000001 is
        // refused, as are 2.0 and "2", which are not JSON integers.
        if (!times->is_number_integer() || times->get<std::int64_t>() < 0 || times->get<std::int64_t>() > kMaxTimes)
            return "\"times\" must be a whole number from 0 (until cleared) to " + std::to_string(kMaxTimes) + ".";
        fault.remaining = static_cast<int>(times->get<std::int64_t>());
    }
    if (*kind == FaultKind::delay) {
        const auto delay = request.find("delay_ms");
        if (delay == request.end() || !delay->is_number_integer() || delay->get<std::int64_t>() < 0
            || delay->get<std::int64_t>() > kMaxFaultDelay.count())
            return "A delay needs \"delay_ms\" from 0 to " + std::to_string(kMaxFaultDelay.count()) + ".";
        fault.delay = std::chrono::milliseconds(delay->get<std::int64_t>());
    }
    // Replaces the target's earlier fault together with what was left of its count.
    _faults[*target] = fault;
    return std::nullopt;
}

void FaultBoard::clear(std::optional<FaultTarget> target)
{
    if (target)
        _faults.erase(*target);
    else
        _faults.clear();
}

std::optional<Fault> FaultBoard::take(FaultTarget target)
{
    const auto it = _faults.find(target);
    if (it == _faults.end())
        return std::nullopt;
    // Copied first, because the erase below destroys the entry.
    const Fault fault = it->second;
    // With remaining 2, the first take leaves 1 and the second reaches 0 and erases the entry, so
    // the fault is handed out exactly twice. The test for > 0 keeps a fault that was set with 0
    // from being counted at all.
    if (it->second.remaining > 0 && --it->second.remaining == 0)
        _faults.erase(it);
    return fault;
}

std::optional<Fault> FaultBoard::peek(FaultTarget target) const
{
    const auto it = _faults.find(target);
    if (it == _faults.end())
        return std::nullopt;
    return it->second;
}

nlohmann::ordered_json FaultBoard::toJson() const
{
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    // The map sorts by enum value, so the output order does not depend on which fault was set
    // first. "times" is the count still left, not the one requested.
    for (const auto &[target, fault] : _faults) {
        nlohmann::ordered_json entry{{"kind", nameOf(fault.kind)}, {"times", fault.remaining}};
        if (fault.kind == FaultKind::delay)
            entry["delay_ms"] = fault.delay.count();
        out[std::string(nameOf(target))] = entry;
    }
    return out;
}

} // namespace tamsel::devnet
