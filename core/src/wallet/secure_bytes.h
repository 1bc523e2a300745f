// Bytes that hold a secret (a seed, a private key, a chain code): the memory
// is overwritten with zeros whenever the buffer is released, and the contents
// never reach a stream or a test failure message.
#pragma once


#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <limits>
#include <new>
#include <span>
#include <vector>

namespace tamsel::wallet {

namespace detail {

void cleanse(void *data, std::size_t size) noexcept;

// An allocator that wipes every block before handing it back.
template <class T>
struct CleansingAllocator {
    using value_type = T;

    CleansingAllocator() noexcept = default;
    template <class U>
    CleansingAllocator(const CleansingAllocator<U> &) noexcept {}

    T *allocate(std::size_t n)
    {
        if (n > std::numeric_limits<std::size_t>::max() / sizeof(T))
            throw std::bad_array_new_length();
        return static_cast<T *>(::operator new(n * sizeof(T)));
    }
    void deallocate(T *p, std::size_t n) noexcept
    {
        cleanse(p, n * sizeof(T));
        ::operator delete(p);
    }

    template <class U>
    bool operator==(const CleansingAllocator<U> &) const noexcept { return true; }
};

} // namespace detail

using ByteView = std::span<const std::uint8_t>;

class SecureBytes {
public:
    SecureBytes() = default;
    // `size` zero bytes.
    explicit SecureBytes(std::size_t size) : _bytes(size, 0) {}
    explicit SecureBytes(ByteView bytes) : _bytes(bytes.begin(), bytes.end()) {}

    std::uint8_t *data() noexcept { return _bytes.data(); }
    const std::uint8_t *data() const noexcept { return _bytes.data(); }
    std::size_t size() const noexcept { return _bytes.size(); }
    bool empty() const noexcept { return _bytes.empty(); }

    std::uint8_t *begin() noexcept { return _bytes.data(); }
    std::uint8_t *end() noexcept { return _bytes.data() + _bytes.size(); }
    const std::uint8_t *begin() const noexcept { return _bytes.data(); }
    const std::uint8_t *end() const noexcept { return _bytes.data() + _bytes.size(); }

    std::uint8_t &operator[](std::size_t i) noexcept { return _bytes[i]; }
    const std::uint8_t &operator[](std::size_t i) const noexcept { return _bytes[i]; }

    ByteView view() const noexcept { return {_bytes.data(), _bytes.size()}; }

    // Appends bytes; a reallocation wipes the old buffer.
    void append(ByteView bytes) { _bytes.insert(_bytes.end(), bytes.begin(), bytes.end()); }
    void push_back(std::uint8_t b) { _bytes.push_back(b); }
    // Wipes and empties the buffer.
    void clear() noexcept;

    // Compares in time that does not depend on where the contents differ.
    friend bool operator==(const SecureBytes &a, const SecureBytes &b) noexcept;

private:
    std::vector<std::uint8_t, detail::CleansingAllocator<std::uint8_t>> _bytes;
};

// What a test framework prints for a secret: its size, never its bytes.
void PrintTo(const SecureBytes &secret, std::ostream *out);

} // namespace tamsel::wallet
