#include "yespower_params.h"

namespace typ {
namespace {

constexpr std::uint8_t kPersonalization[] = {'S', 'e', 'n', 'n', 'i', 'c', 'k', '/', 'y', 'e',
                                             's', 'p', 'o', 'w', 'e', 'r', '1', '.', '0'};

bool isPowerOfTwo(std::uint32_t n) { return n != 0 && (n & (n - 1)) == 0; }

} // namespace

const YespowerParams kCoinParams = {kYespowerVersion10, 2048, 8, kPersonalization, sizeof kPersonalization};

bool paramsValid(const YespowerParams &p)
{
    return p.version == kYespowerVersion10 && p.N >= kMinN && p.N <= kMaxN && isPowerOfTwo(p.N) && p.r >= kMinR
           && p.r <= kMaxR && !(p.personalization == nullptr && p.personalizationLength != 0);
}

} // namespace typ
