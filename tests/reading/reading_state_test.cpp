/*
 * Checks the character filter for readings and the two operations on the shared reading state.
 * Dirty puts that state into a known mid-stream condition; ResetReadings or SnapshotReadings then
 * runs on it, and the tests compare texts, inputs, mode and flags with what should have changed or
 * stayed.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "reading/locale_texts.h"
#include "reading/reading_state.h"

namespace {

TEST(IsReadingChar, ExactlyTheFourteenCharacters)
{
    const std::string set = "+,-.0123456789";
    // Going through int reaches all 256 byte values, including those that are negative where char
    // is signed. Byte 0 is expected to fail, since find does not see the string's terminator.
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        EXPECT_EQ(IsReadingChar(c), set.find(c) != std::string::npos) << "byte " << b;
    }
}

TEST(IsReadingText, EveryCharacterMustPass)
{
    EXPECT_TRUE(IsReadingText(""));
    EXPECT_TRUE(IsReadingText("12,34"));
    // Passes although it is no number: only the characters are judged here, not their order.
    EXPECT_TRUE(IsReadingText("+-,.1"));
    EXPECT_FALSE(IsReadingText("12:34"));
    EXPECT_FALSE(IsReadingText("12,3 "));
    EXPECT_FALSE(IsReadingText("1,2\xB5"));
}

// The state the parser leaves mid-stream: both texts read, a voltage half gathered, both flags up.
void Dirty()
{
    // Comes first because it empties the inputs and lowers the flags that the lines below set.
    ResetReadings("12,34", "1,234", 1);
    {
        std::lock_guard lock(ReadingLock);
        VoltageInput = "5,6";
    }
    DataFlag = true;
    ErrorFlag = true;
}

TEST(ResetReadings, SetsTheTextsEmptiesTheInputsClearsTheFlagsAndKeepsTheModeUnlessGiven)
{
    struct Case {
        const char* name;
        std::optional<std::int16_t> mode;
        std::int16_t expectedMode;
    };
    // An absent mode and mode 0 differ: the first keeps the 1 that Dirty left, the second
    // overwrites it.
    for (const Case& c : {Case{"connect: mode kept", std::nullopt, 1}, Case{"start: mode 0", 0, 0},
                          Case{"expecting a current", 2, 2}}) {
        Dirty();
        ResetReadings("00,00", "0,000", c.mode);
        const ReadingSnapshot s = SnapshotReadings();
        EXPECT_EQ(s.VoltageText, "00,00") << c.name;
        EXPECT_EQ(s.CurrentText, "0,000") << c.name;
        EXPECT_EQ(s.VoltageInput, "") << c.name;
        EXPECT_EQ(s.CurrentInput, "") << c.name;
        EXPECT_EQ(s.ReadingMode, c.expectedMode) << c.name;
        EXPECT_FALSE(DataFlag) << c.name;
        EXPECT_FALSE(ErrorFlag) << c.name;
    }
}

TEST(SnapshotReadings, MasksTheTextsOnlyWhenAskedAndNoDataArrived)
{
    VoltageMask = "00,00";
    CurrentMask = "0,000";
    struct Case {
        const char* name;
        NoDataTexts noData;
        bool data;
        const char* voltage;
        const char* current;
    };
    for (const Case& c : {Case{"keep, no data", NoDataTexts::Keep, false, "12,34", "1,234"},
                          Case{"keep, data", NoDataTexts::Keep, true, "12,34", "1,234"},
                          Case{"mask, data", NoDataTexts::Mask, true, "12,34", "1,234"},
                          Case{"mask, no data", NoDataTexts::Mask, false, "00,00", "0,000"}}) {
        Dirty();
        // Has to follow Dirty, which raises the flag in every case.
        DataFlag = c.data;
        const ReadingSnapshot s = SnapshotReadings(c.noData);
        EXPECT_EQ(s.VoltageText, c.voltage) << c.name;
        EXPECT_EQ(s.CurrentText, c.current) << c.name;
        EXPECT_EQ(s.VoltageInput, "5,6") << c.name;
        EXPECT_EQ(s.ReadingMode, 1) << c.name;
        EXPECT_EQ(s.DataArrived, c.data) << c.name;
        // The masking stays in the shared texts; the snapshot changes no flag.
        EXPECT_EQ(SnapshotReadings().VoltageText, c.voltage) << c.name;
        EXPECT_EQ(DataFlag, c.data) << c.name;
        EXPECT_TRUE(ErrorFlag) << c.name;
    }
    // The masks are globals that no reset restores, so they are emptied for the tests that run
    // later.
    VoltageMask.clear();
    CurrentMask.clear();
}

}  // namespace
