/*
 * Serialises a coinbase, hashes it up a merkle branch and places the root in an 80-byte header,
 * then packs the pieces as hex into a work unit. makeWork drives this path through coinbaseBytes
 * and merkleRoot, so a change to any coinbase part also changes the header. The functions share no
 * state; the same parts give the same work.
 */
#include "work_fixture.h"

#include "wallet/bech32.h"
#include "wallet/crypto_utils.h"
#include "wallet/tx.h"

#include <algorithm>

namespace tamsel::testing {

namespace {

// Writes the low byte first, so 0x1234 in two bytes becomes 34 12. The count must not exceed 8,
// because a shift by 64 or more is undefined.
void appendLe(Bytes &out, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void append(Bytes &out, const Bytes &more)
{
    out.insert(out.end(), more.begin(), more.end());
}

} // namespace

Bytes compactSize(std::uint64_t n)
{
    Bytes out;
    // Values from 0xFD up are markers for the longer forms, so 252 is the single byte FC while 253
    // becomes FD FD 00.
    if (n < 0xFD) {
        out.push_back(static_cast<std::uint8_t>(n));
    } else if (n <= 0xFFFF) {
        out.push_back(0xFD);
        appendLe(out, n, 2);
    } else if (n <= 0xFFFFFFFF) {
        out.push_back(0xFE);
        appendLe(out, n, 4);
    } else {
        out.push_back(0xFF);
        appendLe(out, n, 8);
    }
    return out;
}

Bytes heightPush(int64_t height)
{
    if (height == 0)
        return {0x00};
    // Heights 1 to 16 have their own opcodes, 0x51 to 0x60, and take no length byte.
    if (height >= 1 && height <= 16)
        return {static_cast<std::uint8_t>(0x50 + height)};
    Bytes digits;
    for (auto h = static_cast<std::uint64_t>(height); h != 0; h >>= 8)
        digits.push_back(static_cast<std::uint8_t>(h));
    // The length goes in front once the digits are known: height 500 is 0x01F4 and gives 02 F4 01.
    digits.insert(digits.begin(), static_cast<std::uint8_t>(digits.size()));
    return digits;
}

Bytes coinbaseBytes(const CoinbaseParts &parts)
{
    Bytes scriptSig;
    // A given scriptSig is used whole, so height and extraNonce then leave no trace in the bytes.
    if (parts.scriptSig) {
        scriptSig = *parts.scriptSig;
    } else {
        scriptSig = heightPush(parts.height);
        // Opcode 0x04 pushes the four extraNonce bytes that follow.
        scriptSig.push_back(0x04);
        appendLe(scriptSig, parts.extraNonce, 4);
    }
    Bytes out;
    appendLe(out, 1, 4); // version
    // The count is written as asked but one input follows, so a value other than 1 makes a
    // malformed transaction.
    append(out, compactSize(parts.inputCount));
    append(out, parts.previousOutput);
    appendLe(out, parts.previousIndex, 4);
    append(out, compactSize(scriptSig.size()));
    append(out, scriptSig);
    appendLe(out, 0xFFFFFFFF, 4); // sequence
    append(out, compactSize(parts.outputs.size()));
    for (const TestOutput &output : parts.outputs) {
        appendLe(out, static_cast<std::uint64_t>(output.value), 8);
        append(out, compactSize(output.script.size()));
        append(out, output.script);
    }
    appendLe(out, 0, 4); // lock time
    append(out, parts.trailing);
    return out;
}

// 0x00 0x14 and a 20-byte program of one repeated byte.
Bytes programScript(std::uint8_t fill)
{
    Bytes script(22, fill);
    script[0] = 0x00;
    script[1] = 0x14;
    return script;
}

Bytes testWalletScript()
{
    return programScript(0x11);
}

std::string testWalletAddress()
{
    // The fill must stay the same as in testWalletScript, or address and script would name
    // different programs.
    return wallet::segwitEncode(Bytes(20, 0x11));
}

Bytes otherScript()
{
    return programScript(0x22);
}

Bytes merkleRoot(const Bytes &coinbase, const std::vector<Bytes> &branch)
{
    Bytes root = wallet::sha256d(coinbase);
    for (const Bytes &sibling : branch) {
        // The coinbase is the first leaf, so the running hash is the left half at each level. An
        // empty branch returns the coinbase's own double hash.
        Bytes joined = root;
        append(joined, sibling);
        root = wallet::sha256d(joined);
    }
    return root;
}

api::WorkUnit makeWork(const WorkParts &parts)
{
    CoinbaseParts coinbase = parts.coinbase;
    // A test that lists its own outputs keeps them, and rewardSat then reaches just the work's
    // reward field, so the two may disagree.
    if (coinbase.outputs.empty())
        coinbase.outputs = {{parts.rewardSat, testWalletScript()}};
    const Bytes coinbaseRaw = coinbaseBytes(coinbase);

    // version, previous block, merkle root, time, bits; the nonce stays 0
    Bytes header(80, 0);
    const auto putLe = [&header](std::size_t at, std::uint32_t value) {
        for (std::size_t i = 0; i < 4; ++i)
            header[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    };
    putLe(0, 0x20000000);
    // previousBlock must be 32 bytes to fill offsets 4 to 35 exactly; the root starts at 36.
    std::copy(parts.previousBlock.begin(), parts.previousBlock.end(), header.begin() + 4);
    const Bytes root = merkleRoot(coinbaseRaw, parts.branch);
    std::copy(root.begin(), root.end(), header.begin() + 36);
    putLe(68, parts.time);
    // The bits are fixed and do not follow targetHex.
    putLe(72, 0x1F00FFFF);

    Bytes display = parts.previousBlock;
    std::reverse(display.begin(), display.end());

    api::WorkUnit work;
    work.workId = parts.workId;
    work.headerHex = wallet::bytesToHex(header);
    work.targetHex = parts.targetHex;
    // A separate height lets a test make the work disagree with its coinbase.
    work.height = parts.height.value_or(coinbase.height);
    work.prevHash = wallet::bytesToHex(display);
    work.rewardSat = parts.rewardSat;
    work.refreshSec = 30;
    work.coinbaseHex = wallet::bytesToHex(coinbaseRaw);
    for (const Bytes &sibling : parts.branch)
        work.merkleBranch.push_back(wallet::bytesToHex(sibling));
    return work;
}

nlohmann::json workJson(const api::WorkUnit &work)
{
    return {{"work_id", work.workId},       {"header_hex", work.headerHex}, {"target_hex", work.targetHex},
            {"height", work.height},        {"prev_hash", work.prevHash},   {"reward_sat", work.rewardSat},
            {"refresh_sec", work.refreshSec}, {"coinbase_hex", work.coinbaseHex}, {"merkle_branch", work.merkleBranch}};
}

} // namespace tamsel::testing
