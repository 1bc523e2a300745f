// Overwriting secrets with zeros before their memory is released, in a way the
// compiler may not optimise away.
#pragma once

#include <cstddef>

namespace tamsel::win {

// Writes `length` zero bytes at `pointer`; does nothing for a null pointer or a
// length of 0 or less.
void wipeNativeBytes(void *pointer, std::ptrdiff_t length);

// Zeroes the contents of a contiguous container of bytes or characters (a
// std::string, a std::vector<std::uint8_t>) without changing its size.
template <typename Container>
void wipeContents(Container &container)
{
    wipeNativeBytes(container.data(),
                    static_cast<std::ptrdiff_t>(container.size() * sizeof(*container.data())));
}

} // namespace tamsel::win
