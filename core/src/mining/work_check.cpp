/*
 * Decides whether work from the server may be mined: checkWork returns nothing when its checks
 * pass, otherwise the text of the first that failed. It decodes the fields, compares the
 * coinbase's height and payout with the advertised ones, then ties that coinbase to the header
 * through the merkle root, and the header to the advertised previous block. Sizes are settled
 * before bytes are compared at fixed offsets. The remaining functions derive a script from an
 * address and a transaction id from coinbase bytes.
 */
#include "mining/work_check.h"

#include "mining/coinbase_reader.h"
#include "wallet/crypto_utils.h"
#include "wallet/hex.h"
#include "wallet/tx.h"

#include <algorithm>

namespace tamsel::mining {

namespace {

constexpr std::size_t kHeaderSize = 80;
constexpr std::size_t kHashSize = 32;
constexpr std::size_t kHashHexDigits = 64;
constexpr std::size_t kPrevHashAt = 4;
constexpr std::size_t kMerkleRootAt = 36;

// Does no bounds check: the header must hold at least `at` plus the expected length, which the
// 80-byte check in checkWork ensures (36 + 32 = 68).
bool equalsAt(const Bytes &header, std::size_t at, const Bytes &expected)
{
    return std::equal(expected.begin(), expected.end(), header.begin() + static_cast<std::ptrdiff_t>(at));
}

Bytes concat(const Bytes &a, const Bytes &b)
{
    Bytes joined(a);
    joined.insert(joined.end(), b.begin(), b.end());
    return joined;
}

} // namespace

Bytes hexBytes(std::string_view text)
{
    // Halving drops an odd last digit without an error, so checkWork tests the header and coinbase
    // lengths beforehand.
    Bytes bytes(text.size() / 2);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const int high = wallet::hexDigitValue(text[2 * i]);
        const int low = wallet::hexDigitValue(text[2 * i + 1]);
        if (high < 0 || low < 0)
            throw HexFormatError("not a hexadecimal pair at position " + std::to_string(2 * i));
        bytes[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return bytes;
}

std::optional<Bytes> scriptForAddress(std::string_view address)
{
    // Splits at the last '1' as bech32 does: the prefix may contain that digit, the data part
    // cannot. An empty prefix gives no script.
    const std::size_t separator = address.rfind('1');
    if (separator == std::string_view::npos || separator == 0)
        return std::nullopt;
    return wallet::addressToScript(address, address.substr(0, separator));
}

std::string coinbaseTxid(std::string_view coinbaseHex)
{
    Bytes id = wallet::sha256d(hexBytes(coinbaseHex));
    std::reverse(id.begin(), id.end());
    return wallet::bytesToHex(id);
}

std::optional<std::string> checkWork(const api::WorkUnit &work, const Bytes &walletScript)
{
    if (work.headerHex.size() % 2 != 0 || work.coinbaseHex.size() % 2 != 0)
        return "work has malformed hex fields";
    for (const std::string &entry : work.merkleBranch) {
        if (entry.size() != kHashHexDigits)
            return "work has malformed hex fields";
    }

    Bytes header, coinbaseBytes;
    std::vector<Bytes> branch;
    try {
        header = hexBytes(work.headerHex);
        coinbaseBytes = hexBytes(work.coinbaseHex);
        for (const std::string &entry : work.merkleBranch)
            branch.push_back(hexBytes(entry));
    } catch (const HexFormatError &) {
        return "work is not valid hex";
    }
    if (header.size() != kHeaderSize)
        return "header is not 80 bytes";
    if (coinbaseBytes.empty())
        return "no coinbase to check";

    detail::Coinbase coinbase;
    try {
        coinbase = detail::readCoinbase(coinbaseBytes);
    } catch (const detail::BadCoinbase &bad) {
        return bad.what();
    }
    if (coinbase.height != work.height)
        return "coinbase height " + std::to_string(coinbase.height) + " != work height " + std::to_string(work.height);

    const detail::OutputSplit split = detail::splitOutputs(coinbase, walletScript);
    if (split.wallet.isZero())
        return "coinbase does not pay this wallet";
    // Even one satoshi to another script refuses the work.
    if (!split.foreign.isZero())
        return "coinbase pays " + split.foreign.toString() + " sat to another script";
    if (!split.wallet.equals(work.rewardSat))
        return "coinbase pays " + split.wallet.toString() + " sat, not the advertised " + std::to_string(work.rewardSat)
            + " sat";

    // The coinbase is the first transaction, so the running hash is the left half at each level.
    // With an empty branch the root is the coinbase's own hash.
    Bytes root = wallet::sha256d(coinbaseBytes);
    for (const Bytes &sibling : branch)
        root = wallet::sha256d(concat(root, sibling));
    // Without this match the payout checked above could belong to a coinbase that the hashed
    // header does not commit to.
    if (!equalsAt(header, kMerkleRootAt, root))
        return "merkle root in the header does not cover this coinbase";

    Bytes previous;
    try {
        previous = hexBytes(work.prevHash);
    } catch (const HexFormatError &) {
        return "prev_hash is not valid hex";
    }
    if (previous.size() != kHashSize)
        return "prev_hash is not 32 bytes";
    // The advertised hash is in display order, while the header stores its bytes reversed.
    std::reverse(previous.begin(), previous.end());
    if (!equalsAt(header, kPrevHashAt, previous))
        return "header does not build on the advertised previous block";
    return std::nullopt;
}

} // namespace tamsel::mining
