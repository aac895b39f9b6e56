/*
 * Pins down the text and number conversions and the path lookup by their exact results. Bad input
 * is run inside a lambda through MessageOf, which turns the exception into its text, so the
 * wording is tested along with the refusal. The float tests depend on a decimal separator that
 * SeparatorScope sets for a block, so it must be in place before the conversion runs. The path
 * tests work on real files in a RunFolder, with relative names.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/paths.h"
#include "platform/rtl/sysutils.h"
#include "tests/support/exception_text.h"
#include "tests/support/run_folder.h"
#include "tests/support/separator_scope.h"

namespace {

TEST(StrToInt, AcceptsDecimalAndRejectsTheRestWithTheExactMessage)
{
    EXPECT_EQ(StrToInt("117"), 117);
    EXPECT_EQ(StrToInt("-12"), -12);
    EXPECT_EQ(StrToInt(" 7"), 7);
    EXPECT_EQ(StrToInt("+3"), 3);
    // Blanks are taken before the number (" 7" above) but not after it ("12 "). One sign at most
    // is allowed, and 99999999999 does not fit 32 bits.
    for (const char* bad : {"", "abc", "1.5", "12 ", "99999999999", "-", "0x10", "+-1", "-+1", "++1"}) {
        EXPECT_EQ(MessageOf([&] { StrToInt(bad); }), std::string("'") + bad + "' is not a valid integer value") << bad;
    }
}

TEST(StrToBool, TextsAndNumbers)
{
    struct Case { const char* text; bool value; };
    // Words are matched in any case; for numbers anything but 0 is true, so "2" and "-1" are too.
    for (const Case c : {Case{"true", true}, {"True", true}, {"FALSE", false}, {"0", false}, {"2", true}, {"-1", true}}) {
        EXPECT_EQ(StrToBool(c.text), c.value) << c.text;
    }
    EXPECT_EQ(MessageOf([] { StrToBool("yes"); }), "'yes' is not a valid boolean value");
    EXPECT_EQ(MessageOf([] { StrToBool(""); }), "'' is not a valid boolean value");
}

TEST(StrToFloat, UsesTheLocaleSeparatorOnly)
{
    {
        // The braces end the comma's scope before the point is set below.
        SeparatorScope comma(',');
        EXPECT_DOUBLE_EQ(static_cast<double>(StrToFloat("12,34")), 12.34);
        EXPECT_DOUBLE_EQ(static_cast<double>(StrToFloat("-0,5")), -0.5);
        EXPECT_EQ(MessageOf([] { StrToFloat("12.34"); }), "'12.34' is not a valid floating point value");
    }
    SeparatorScope point('.');
    EXPECT_DOUBLE_EQ(static_cast<double>(StrToFloat("1.5e2")), 150.0);
    for (const char* bad : {"+-,.1", "", ".", "1..2", "1e", "abc"}) {
        EXPECT_EQ(MessageOf([&] { StrToFloat(bad); }), std::string("'") + bad + "' is not a valid floating point value") << bad;
    }
}

TEST(FloatToStr, GeneralNumberText)
{
    SeparatorScope comma(',');
    struct Case { long double value; const char* text; };
    // Up to 15 significant digits, with trailing zeros dropped: 1.2f widens to
    // 1.20000004768371..., which rounds to 1,20000004768372, and 999.8000000000001 becomes 999,8.
    for (const Case c : {Case{120, "120"}, {15.23, "15,23"}, {0, "0"}, {999.8000000000001, "999,8"},
                         {static_cast<long double>(1.2f), "1,20000004768372"}, {-2.5, "-2,5"}, {0.01, "0,01"},
                         {0.51, "0,51"}, {1e20L, "1E20"}}) {
        EXPECT_EQ(FloatToStr(c.value), c.text);
    }
}

// A tie goes to the even neighbour: 124.5 down to 124, 125.5 up to 126. 2.4999 is no tie and
// simply goes to the nearest.
TEST(Round, HalfGoesToEven)
{
    EXPECT_EQ(Round(124.5L), 124);
    EXPECT_EQ(Round(125.5L), 126);
    EXPECT_EQ(Round(-0.5L), 0);
    EXPECT_EQ(Round(1.5L), 2);
    EXPECT_EQ(Round(2.4999L), 2);
}

TEST(Paths, BackslashesAndAnyCase)
{
    RunFolder folder(false);
    std::filesystem::create_directory("BMP");
    folder.WriteFile("BMP/Skin.bmp", "x");
    EXPECT_EQ(ResolvePath("bmp\\skin.BMP"), "BMP/Skin.bmp");
    EXPECT_EQ(ResolvePath("BMP\\Skin.bmp"), "BMP/Skin.bmp");
    // Nothing matches on disk, so the name keeps its spelling and only the slash is turned.
    EXPECT_EQ(ResolvePath("LCD\\0.bmp"), "LCD/0.bmp");
    EXPECT_TRUE(FileExists("Bmp\\SKIN.bmp"));
    // The folder is there, but a folder does not count as a file.
    EXPECT_FALSE(FileExists("BMP"));
}

}  // namespace
