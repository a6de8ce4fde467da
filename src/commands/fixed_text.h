// A text of bounded length in a fixed buffer: names and dates are made for
// every message listed, and none of them may cost an allocation.
#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace quorlin {

template <std::size_t Capacity>
struct fixed_text {
    std::array<char, Capacity> bytes;
    std::size_t size = 0;

    std::string_view view() const { return std::string_view(bytes.data(), size); }
    void clear() { size = 0; }
    // Appends what fits; the rest is cut.
    void append(std::string_view text) {
        std::size_t n = text.size() < Capacity - size ? text.size() : Capacity - size;
        if (n > 0) {
            std::memcpy(bytes.data() + size, text.data(), n);
            size += n;
        }
    }
};

}  // namespace quorlin
