#include "characters.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace quorlin {
namespace {

// The letter a byte stands for in either case, worked out from the ASCII
// table alone; 0 for a byte that is no letter.
char letter_of(unsigned char b) {
    if (b >= 'A' && b <= 'Z') {
        return static_cast<char>('a' + (b - 'A'));
    }
    if (b >= 'a' && b <= 'z') {
        return static_cast<char>(b);
    }
    return 0;
}

TEST(FoldCase, MatchesALetterInEitherCaseAndNothingElse) {
    for (unsigned b = 0; b < 256; ++b) {
        SCOPED_TRACE(b);
        const char folded = fold_case(static_cast<char>(b));
        const char letter = letter_of(static_cast<unsigned char>(b));
        if (letter != 0) {
            EXPECT_EQ(folded, letter);
        } else {
            EXPECT_FALSE(folded >= 'a' && folded <= 'z') << "turned into a letter";
        }
    }
    // Why a colon after a keyword is compared unfolded.
    EXPECT_EQ(fold_case('\x1A'), ':');
}

TEST(FoldCase, FourBytesMatchTheirLettersInAnyCaseAtEachPlace) {
    // Each place of "from" in turn takes every byte: the four bytes match
    // only where that byte is the place's letter in either case, so no
    // place is left unfolded or folded into another's.
    const std::string word = "from";
    const std::uint32_t want = fold_case_four(word.data());
    for (std::size_t place = 0; place < word.size(); ++place) {
        for (unsigned b = 0; b < 256; ++b) {
            std::string bytes = word;
            bytes[place] = static_cast<char>(b);
            SCOPED_TRACE(bytes);
            EXPECT_EQ(fold_case_four(bytes.data()) == want,
                      letter_of(static_cast<unsigned char>(b)) == word[place]);
        }
    }
    EXPECT_EQ(fold_case_four("FrOM"), fold_case_four("fRom"));
    EXPECT_NE(fold_case_four("from"), fold_case_four("date"));
}

}  // namespace
}  // namespace quorlin
