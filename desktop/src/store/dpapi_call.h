// The marshalling shared by CryptProtectData and CryptUnprotectData: copy the
// input into a buffer of our own, call, copy the output out, and wipe and free
// every buffer on every path. Written against plain function objects so it is
// tested on every platform.
#pragma once

#include "wallet/bytes.h"
#include "win/secure_memory.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <vector>

namespace tamsel::store::detail {

// Same layout as the Windows DATA_BLOB: a 32-bit byte count, then a pointer.
struct DataBlob {
    std::uint32_t cbData = 0;
    std::uint8_t *pbData = nullptr;
};

// `function(input, entropyOrNull, output)` returns true on success and then
// leaves a buffer in `output` that `release(pointer)` frees. The result is the
// output's bytes, or none when the function reports failure.
template <typename Function, typename Release>
std::optional<Bytes> call(Function &&function, Release &&release, const Bytes &data,
                          const std::optional<Bytes> &entropy)
{
    const auto checkedSize = [](const Bytes &bytes) {
        if (bytes.size() > std::numeric_limits<std::uint32_t>::max())
            throw std::length_error("Data protection takes at most 4 GiB at a time.");
        return static_cast<std::uint32_t>(bytes.size());
    };

    // Our buffers, zero-filled and at least one byte long so the pointer is
    // never null; wiped when they go, also when something throws midway.
    struct WipedBuffer {
        std::vector<std::uint8_t> bytes;
        explicit WipedBuffer(const Bytes &from) : bytes(std::max<std::size_t>(from.size(), 1), 0)
        {
            std::copy(from.begin(), from.end(), bytes.begin());
        }
        ~WipedBuffer() { win::wipeNativeBytes(bytes.data(), static_cast<std::ptrdiff_t>(bytes.size())); }
    };

    WipedBuffer input(data);
    DataBlob inputBlob{checkedSize(data), input.bytes.data()};
    std::optional<WipedBuffer> entropyBuffer;
    DataBlob entropyBlob;
    DataBlob *entropyArgument = nullptr;
    if (entropy) {
        entropyBuffer.emplace(*entropy);
        entropyBlob = DataBlob{checkedSize(*entropy), entropyBuffer->bytes.data()};
        entropyArgument = &entropyBlob;
    }

    // The output belongs to the system allocator: wipe it, then hand it back.
    struct Output {
        DataBlob blob;
        Release &release;
        ~Output()
        {
            if (blob.pbData) {
                win::wipeNativeBytes(blob.pbData, static_cast<std::ptrdiff_t>(blob.cbData));
                release(blob.pbData);
            }
        }
    } output{DataBlob{}, release};

    if (!function(&inputBlob, entropyArgument, &output.blob))
        return std::nullopt;
    return Bytes(output.blob.pbData, output.blob.pbData + output.blob.cbData);
}

} // namespace tamsel::store::detail
