// The devnet's transaction parser on any bytes: a transaction, or
// MalformedTransaction. Every form it reads is canonical, so an accepted
// transaction serializes back to exactly the bytes it was read from.
#include "fuzz_support.h"

#include "chain/transaction.h"

using namespace tamsel;
using tamsel::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const devnet::ByteSpan bytes(data, size);
    devnet::Transaction tx;
    try {
        tx = devnet::Transaction::parse(bytes);
    } catch (const devnet::MalformedTransaction &) {
        return 0;
    }
    const Bytes again = tx.serialize();
    check(Bytes(bytes.begin(), bytes.end()) == again, "a transaction serializes to its own bytes");
    check(tx.weight() >= tx.serializeWithoutWitness().size() * 4 && tx.vsize() * 4 >= tx.weight(),
          "weight and virtual size agree with the sizes");
    check(tx.hasWitness() || tx.txid() == tx.wtxid(), "without witnesses txid and wtxid are the same");
    return 0;
}
