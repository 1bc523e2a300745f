#include "wallet/wallet.h"

#include "wallet/bech32.h"
#include "wallet/bip32.h"
#include "wallet/bip39.h"
#include "wallet/crypto_utils.h"

namespace tamsel::wallet {

Wallet Wallet::fromMnemonic(const std::string &phrase)
{
    Wallet wallet;
    wallet._mnemonic = phrase;
    wallet._hrp = std::string(kAddressPrefix);
    const SecureBytes seed = mnemonicToSeed(phrase);
    const ExtendedPrivateKey node = ExtendedPrivateKey::fromSeed(seed.view()).derivePath(kReceivePath);
    wallet._privKey = node.key();
    wallet._publicKey = pubkeyOf(wallet._privKey);
    wallet._keyHash = hash160(wallet._publicKey);
    wallet._address = segwitEncode(wallet._keyHash);
    return wallet;
}

Wallet::Wallet(Wallet &&other) noexcept
    : _mnemonic(std::move(other._mnemonic)),
      _hrp(std::move(other._hrp)),
      _privKey(std::move(other._privKey)),
      _publicKey(std::move(other._publicKey)),
      _keyHash(std::move(other._keyHash)),
      _address(std::move(other._address))
{
    other.wipe();
}

Wallet &Wallet::operator=(Wallet &&other) noexcept
{
    if (this != &other) {
        wipe();
        _mnemonic = std::move(other._mnemonic);
        _hrp = std::move(other._hrp);
        _privKey = std::move(other._privKey);
        _publicKey = std::move(other._publicKey);
        _keyHash = std::move(other._keyHash);
        _address = std::move(other._address);
        other.wipe();
    }
    return *this;
}

Wallet::~Wallet()
{
    wipe();
}

void Wallet::wipe() noexcept
{
    // The whole buffer, not only the characters in use: a short phrase may
    // sit in a buffer that once held a longer one.
    detail::cleanse(_mnemonic.data(), _mnemonic.capacity());
    _mnemonic.clear();
    _privKey.clear();
}

std::vector<std::string> Wallet::words() const
{
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t space = _mnemonic.find(' ', start);
        out.push_back(_mnemonic.substr(start, space - start));
        if (space == std::string::npos)
            return out;
        start = space + 1;
    }
}

} // namespace tamsel::wallet
