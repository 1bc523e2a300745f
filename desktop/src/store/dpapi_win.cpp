#include "store/dpapi.h"

#include "store/dpapi_call.h"
#include "win/system_library.h"

#include <windows.h>
#include <wincrypt.h>

#include <cstddef>

namespace tamsel::store {

namespace {

static_assert(sizeof(detail::DataBlob) == sizeof(DATA_BLOB)
                  && offsetof(detail::DataBlob, pbData) == offsetof(DATA_BLOB, pbData),
              "DataBlob must have the layout of DATA_BLOB");

// CRYPTPROTECT_UI_FORBIDDEN alone: never a prompt, and never the machine-wide
// scope, so only the same Windows user can open the blob.
constexpr DWORD kProtectFlags = 1;

// CryptProtectData and CryptUnprotectData differ only in the description
// argument, which is always null here.
using ProtectFunction = BOOL(WINAPI *)(detail::DataBlob *dataIn, void *description,
                                       detail::DataBlob *optionalEntropy, void *reserved,
                                       void *promptStruct, DWORD flags, detail::DataBlob *dataOut);
using LocalFreeFunction = HLOCAL(WINAPI *)(HLOCAL);

template <typename Function>
Function lookUp(const char *library, const char *name)
{
    return reinterpret_cast<Function>(win::openSystemLibrary(library).symbol(name));
}

// Each function is looked up the first time it is needed and stays bound; a
// failed lookup is tried again on the next call.
ProtectFunction cryptProtectData()
{
    static const auto function = lookUp<ProtectFunction>("crypt32.dll", "CryptProtectData");
    return function;
}

ProtectFunction cryptUnprotectData()
{
    static const auto function = lookUp<ProtectFunction>("crypt32.dll", "CryptUnprotectData");
    return function;
}

LocalFreeFunction localFree()
{
    static const auto function = lookUp<LocalFreeFunction>("kernel32.dll", "LocalFree");
    return function;
}

std::optional<Bytes> callDpapi(ProtectFunction function, const Bytes &data, const std::optional<Bytes> &entropy)
{
    const LocalFreeFunction release = localFree();
    return detail::call(
        [function](detail::DataBlob *in, detail::DataBlob *optionalEntropy, detail::DataBlob *out) {
            return function(in, nullptr, optionalEntropy, nullptr, nullptr, kProtectFlags, out) != 0;
        },
        [release](void *pointer) { release(static_cast<HLOCAL>(pointer)); }, data, entropy);
}

class DpapiProtector final : public DataProtector {
public:
    std::optional<Bytes> protect(const Bytes &data, const std::optional<Bytes> &entropy) override
    {
        return callDpapi(cryptProtectData(), data, entropy);
    }

    std::optional<Bytes> unprotect(const Bytes &blob, const std::optional<Bytes> &entropy) override
    {
        return callDpapi(cryptUnprotectData(), blob, entropy);
    }
};

} // namespace

DataProtector &systemDataProtector()
{
    static DpapiProtector protector;
    return protector;
}

} // namespace tamsel::store
