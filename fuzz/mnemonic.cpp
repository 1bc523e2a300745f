// mnemonicToEntropy on any text, and the round trip of entropy through a
// phrase. A phrase that is accepted stands for 16 to 32 bytes of entropy whose
// own phrase is the typed one normalized; every entropy of a valid length
// gives a phrase that reads back as that entropy.
#include "fuzz_support.h"

#include "wallet/bip39.h"

using namespace tamsel;
using tamsel::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text = fuzz::asText(data, size);
    const auto entropy = wallet::mnemonicToEntropy(text);
    check(entropy.has_value() == wallet::validateMnemonic(text), "validateMnemonic agrees with the reader");
    if (entropy) {
        check(entropy->size() >= 16 && entropy->size() <= 32 && entropy->size() % 4 == 0,
              "a phrase stands for 16, 20, 24, 28 or 32 bytes");
        check(wallet::entropyToMnemonic(*entropy) == wallet::normalizeMnemonic(text),
              "the entropy's phrase is the typed one, normalized");
    }

    if (size >= 16 && size <= 32 && size % 4 == 0) {
        const Bytes bytes(data, data + size);
        check(wallet::mnemonicToEntropy(wallet::entropyToMnemonic(bytes)) == bytes,
              "entropy round-trips through its phrase");
    }
    return 0;
}
