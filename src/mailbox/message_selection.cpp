/*
 * Reads the leading decimal number of an entry name, before any '!', after leading white space and
 * one optional sign.
 */
#include "message_selection.h"

#include "characters.h"

namespace quorlin {

bool parse_message_number(std::string_view entry_name, std::uint32_t& number) {
    // find gives npos when there is no '!', and substr clamps that to the whole name.
    std::string_view text = entry_name.substr(0, entry_name.find('!'));
    std::size_t i = 0;
    while (i < text.size() && is_space(static_cast<unsigned char>(text[i]))) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    std::uint32_t value = 0;
    std::size_t digits = 0;
    for (; i < text.size() && is_digit(text[i]); ++i, ++digits) {
        value = value * 10U + static_cast<std::uint32_t>(text[i] - '0');
    }
    if (digits == 0) {
        return false;
    }
    // Unsigned wraparound does the negation: "-1" yields 4294967295.
    number = negative ? 0U - value : value;
    return true;
}

}  // namespace quorlin
