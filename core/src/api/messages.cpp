/*
 * Converts parsed JSON replies into plain structs, refusing a reply at its first bad field. Small
 * helpers look up a field and yield a value only when it has the right type, and the readers add
 * ranges and lengths on top. Coin, balance and work readers report bad fields as ApiException,
 * while the submit and broadcast readers use ReplyShapeError. The balance methods then work on the
 * checked coins and rely on the limits enforced during reading.
 */
#include "api/messages.h"

#include "api/errors.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>

namespace tamsel::api {

namespace {

using nlohmann::json;

// Integers only (never a float or a truth value), and only those that fit in
// 64 signed bits: larger positive values are out of range, not wrapped.
std::optional<int64_t> integerOf(const json &value)
{
    // This branch has to come first, because is_number_integer() is also true for unsigned values.
    // For example, 9223372036854775808 is one past the signed limit and gives nothing here,
    // whereas the second branch would convert it unchecked. Negative numbers reach the second
    // branch, and 1.0 matches neither.
    if (value.is_number_unsigned()) {
        const auto unsignedValue = value.get<std::uint64_t>();
        if (unsignedValue > static_cast<std::uint64_t>(std::numeric_limits<int64_t>::max()))
            return std::nullopt;
        return static_cast<int64_t>(unsignedValue);
    }
    if (value.is_number_integer())
        return value.get<int64_t>();
    return std::nullopt;
}

// The pointer refers into `object` and is valid only while that object lives unchanged.
const json *fieldOf(const json &object, const char *key)
{
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::optional<int64_t> integerField(const json &object, const char *key)
{
    const json *value = fieldOf(object, key);
    // A missing field and one of the wrong type both give nothing. Callers that must tell them
    // apart ask isNullOrMissing first.
    return value ? integerOf(*value) : std::nullopt;
}

std::optional<std::string> textField(const json &object, const char *key)
{
    const json *value = fieldOf(object, key);
    if (!value || !value->is_string())
        return std::nullopt;
    return value->get<std::string>();
}

bool isNullOrMissing(const json &object, const char *key)
{
    const json *value = fieldOf(object, key);
    return !value || value->is_null();
}

bool isHexDigits(const std::string &text)
{
    // True for empty text as well, so callers check the length or emptiness themselves.
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
}

bool isHexOfLength(const std::string &text, std::size_t length)
{
    return text.size() == length && isHexDigits(text);
}

void requireObject(const json &value, const char *what)
{
    if (!value.is_object())
        throw ReplyShapeError(std::string(what) + " is not a JSON object");
}

// Marked as not returning, so code after a failed check may dereference the optional it tested.
// The exception carries no HTTP status, since the fault lies in the content of the reply.
[[noreturn]] void refuse(const char *message)
{
    throw ApiException(message);
}

} // namespace

Utxo Utxo::fromJson(const json &value)
{
    requireObject(value, "a coin");
    Utxo coin;
    const auto txid = textField(value, "txid");
    if (!txid || !isHexOfLength(*txid, 64))
        refuse("server sent a malformed coin id");
    coin.txid = *txid;

    constexpr const char *kBadList = "server sent a malformed coin list";
    const auto vout = integerField(value, "vout");
    if (!vout || *vout < 0)
        refuse(kBadList);
    const auto valueSat = integerField(value, "value_sat");
    // This upper limit is also what keeps the additions in BalanceInfo from overflowing.
    if (!valueSat || *valueSat < 0 || *valueSat > kMaxReportedSat)
        refuse(kBadList);
    const auto height = integerField(value, "height");
    if (!height || *height < 0)
        refuse(kBadList);
    const auto confirmations = integerField(value, "confirmations");
    if (!confirmations || *confirmations < 0)
        refuse(kBadList);
    // Null is treated like a missing flag and leaves the default of true, so a coin of unknown
    // kind waits for 100 confirmations instead of 1. A flag of any other type is refused.
    if (!isNullOrMissing(value, "coinbase")) {
        const json &flag = value.at("coinbase");
        if (!flag.is_boolean())
            refuse(kBadList);
        coin.coinbase = flag.get<bool>();
    }
    if (!isNullOrMissing(value, "blocktime")) {
        const auto blocktime = integerField(value, "blocktime");
        // An unknown time is expressed by null or by leaving the field out, so zero is refused.
        if (!blocktime || *blocktime <= 0)
            refuse(kBadList);
        coin.blocktime = *blocktime;
    }
    coin.vout = *vout;
    coin.valueSat = *valueSat;
    coin.height = *height;
    coin.confirmations = *confirmations;
    return coin;
}

BalanceInfo BalanceInfo::fromJson(const json &value)
{
    requireObject(value, "the balance reply");
    constexpr const char *kBadBalance = "server sent a malformed balance";
    BalanceInfo info;
    const auto height = integerField(value, "height");
    if (!height || *height < 0)
        refuse(kBadBalance);
    const auto feerate = integerField(value, "feerate_sat_vb");
    // Only the type is checked here. Whether the total agrees with the coins is left to
    // inconsistency(), so a wrong total does not stop the report from being read.
    const auto reported = integerField(value, "confirmed_sat");
    if (!feerate || !reported)
        refuse(kBadBalance);
    const json *utxos = fieldOf(value, "utxos");
    // The size is limited before the reserve below, which would otherwise allocate whatever the
    // reply's length asks for.
    if (!utxos || !utxos->is_array() || utxos->size() > kMaxUtxos)
        refuse(kBadBalance);

    info.utxos.reserve(utxos->size());
    for (const json &entry : *utxos)
        info.utxos.push_back(Utxo::fromJson(entry));

    int64_t sum = 0;
    for (const Utxo &coin : info.utxos) {
        sum += coin.valueSat; // each is at most the limit, so this cannot overflow
        // Checked after each addition, so the sum is at most 2×10^17 before the next coin and
        // 4×10^17 after it. A single check after the loop would be too late: 100,000 coins at the
        // limit come to 2×10^22, far beyond 64 bits.
        if (sum > kMaxReportedSat)
            refuse(kBadBalance);
    }
    info.height = *height;
    info.feerateSatVb = *feerate;
    info.reportedSat = *reported;
    return info;
}

int64_t BalanceInfo::confirmedSat() const
{
    int64_t sum = 0;
    for (const Utxo &coin : utxos)
        sum += coin.valueSat;
    return sum;
}

int64_t BalanceInfo::spendableSat() const
{
    int64_t sum = 0;
    for (const Utxo &coin : utxos) {
        if (coin.isSpendable())
            sum += coin.valueSat;
    }
    return sum;
}

int64_t BalanceInfo::immatureSat() const
{
    return confirmedSat() - spendableSat();
}

// With a coinbase coin at 97 confirmations and an ordinary one at 0, the coins lack 3 and 1, so
// the result is 1. An immature coin always lacks at least 1.
std::optional<int64_t> BalanceInfo::nextUnlockConfirmations() const
{
    std::optional<int64_t> next;
    for (const Utxo &coin : utxos) {
        if (coin.isSpendable())
            continue;
        const int64_t missing = coin.requiredConfirmations() - coin.confirmations;
        if (!next || missing < *next)
            next = missing;
    }
    return next;
}

std::optional<std::string> BalanceInfo::inconsistency() const
{
    if (reportedSat != confirmedSat())
        return "the reported total does not match the coins listed";
    for (const Utxo &coin : utxos) {
        // An unconfirmed coin is in no block yet, so its height has nothing to be compared with.
        if (coin.confirmations <= 0)
            continue;
        // confirmations must be within 1 of height − coin height + 1. Every value is
        // non-negative, so compare confirmations + coin height with height + 1 in
        // unsigned arithmetic, where neither side can overflow.
        const auto lhs = static_cast<std::uint64_t>(coin.confirmations) + static_cast<std::uint64_t>(coin.height);
        const auto rhs = static_cast<std::uint64_t>(height) + 1;
        // At chain height 500, a coin from block 498 should have 3 confirmations: 3 + 498 equals
        // 500 + 1. With 4 it is off by 1 and passes; with 5 it is off by 2 and is reported.
        const std::uint64_t off = lhs > rhs ? lhs - rhs : rhs - lhs;
        if (off > 1)
            return "confirmation counts do not match the chain height";
    }
    return std::nullopt;
}

WorkUnit WorkUnit::fromJson(const json &value)
{
    requireObject(value, "the work reply");
    WorkUnit work;

    const auto header = textField(value, "header_hex");
    // Empty text is reported as missing and text of the wrong form as malformed, so the two faults
    // stay distinguishable in the message.
    if (!header || header->empty())
        refuse("server sent no header_hex");
    const auto target = textField(value, "target_hex");
    if (!target || target->empty())
        refuse("server sent no target_hex");
    if (!isHexOfLength(*header, 160))
        refuse("server sent a malformed block header");
    if (!isHexOfLength(*target, 64))
        refuse("server sent a malformed target");

    const auto coinbase = textField(value, "coinbase_hex");
    if (!coinbase || coinbase->empty())
        refuse("server sent no coinbase_hex");
    // Two digits make a byte, so an odd count cannot be decoded. The length limit is tested before
    // the scan, which keeps the scan short.
    if (coinbase->size() % 2 != 0 || coinbase->size() > kMaxCoinbaseHexDigits || !isHexDigits(*coinbase))
        refuse("server sent a malformed coinbase");

    const json *branch = fieldOf(value, "merkle_branch");
    // An empty array passes: a block holding only its coinbase transaction has no sibling hashes.
    if (!branch || !branch->is_array() || branch->size() > kMaxMerkleBranch)
        refuse("server sent no payout proof (needs API v2)");
    for (const json &entry : *branch) {
        // The type test must come first, because get_ref throws the JSON library's own exception
        // on a value that is not text.
        if (!entry.is_string() || !isHexOfLength(entry.get_ref<const std::string &>(), 64))
            refuse("server sent a malformed merkle branch");
        work.merkleBranch.push_back(entry.get<std::string>());
    }

    const auto prevHash = textField(value, "prev_hash");
    if (!prevHash || prevHash->empty())
        refuse("server sent no prev_hash");
    if (!isHexOfLength(*prevHash, 64))
        refuse("server sent a malformed previous block hash");

    const auto height = integerField(value, "height");
    if (!height)
        refuse("server sent a bad height");
    const auto reward = integerField(value, "reward_sat");
    if (!reward)
        refuse("server sent a bad reward_sat");
    const auto refresh = integerField(value, "refresh_sec");
    if (!refresh)
        refuse("server sent a bad refresh_sec");
    // Height 0 is accepted, but a reward of 0 is not.
    if (*height < 0 || *reward <= 0)
        refuse("server sent an impossible height or reward");

    const auto workId = textField(value, "work_id");
    if (!workId || workId->empty())
        refuse("server sent no work_id");

    work.workId = *workId;
    work.headerHex = *header;
    work.targetHex = *target;
    work.height = *height;
    work.prevHash = *prevHash;
    work.rewardSat = *reward;
    // An odd hint is adjusted, not refused: 2 becomes 5 and 1000 becomes 300.
    work.refreshSec = std::clamp(*refresh, kMinRefreshSec, kMaxRefreshSec);
    work.coinbaseHex = *coinbase;
    return work;
}

SubmitResult SubmitResult::fromJson(const json &value)
{
    requireObject(value, "the submit reply");
    const json *accepted = fieldOf(value, "accepted");
    if (!accepted || !accepted->is_boolean())
        throw ReplyShapeError("the submit reply has no truth value \"accepted\"");
    // The height must be present and an integer, but the result does not keep it.
    if (!integerField(value, "height"))
        throw ReplyShapeError("the submit reply has no integer \"height\"");
    const auto blockHash = textField(value, "block_hash");
    if (!blockHash)
        throw ReplyShapeError("the submit reply has no text \"block_hash\"");
    SubmitResult result;
    if (!isNullOrMissing(value, "reason")) {
        const auto reason = textField(value, "reason");
        if (!reason)
            throw ReplyShapeError("the submit reply has a \"reason\" that is not text");
        result.reason = *reason;
    }
    result.accepted = accepted->get<bool>();
    result.blockHash = *blockHash;
    return result;
}

std::string broadcastTxidFromJson(const json &value)
{
    requireObject(value, "the broadcast reply");
    const auto txid = textField(value, "txid");
    if (!txid)
        throw ReplyShapeError("the broadcast reply has no text \"txid\"");
    return *txid;
}

} // namespace tamsel::api
