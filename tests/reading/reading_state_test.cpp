#include <gtest/gtest.h>

#include "reading/reading_state.h"

namespace {

TEST(IsReadingChar, ExactlyTheFourteenCharacters)
{
    const std::string set = "+,-.0123456789";
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        EXPECT_EQ(IsReadingChar(c), set.find(c) != std::string::npos) << "byte " << b;
    }
}

TEST(IsReadingText, EveryCharacterMustPass)
{
    EXPECT_TRUE(IsReadingText(""));
    EXPECT_TRUE(IsReadingText("12,34"));
    EXPECT_TRUE(IsReadingText("+-,.1"));
    EXPECT_FALSE(IsReadingText("12:34"));
    EXPECT_FALSE(IsReadingText("12,3 "));
    EXPECT_FALSE(IsReadingText("1,2\xB5"));
}

}  // namespace
