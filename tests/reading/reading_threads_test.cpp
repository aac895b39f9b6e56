#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "reading/locale_texts.h"
#include "reading/parser.h"
#include "reading/reading_state.h"
#include "tests/support/wait.h"

namespace {

std::string VoltageReading(int k)
{
    char text[8];
    std::snprintf(text, sizeof text, "%02d,%02d", k % 100, (k / 100) % 100);
    return text;
}

std::string CurrentReading(int k)
{
    char text[8];
    std::snprintf(text, sizeof text, "%d,%03d", k % 10, (k / 10) % 1000);
    return text;
}

bool IsWholeReading(const std::string& text, const char* shape)
{
    if (text.size() != 5) return false;
    for (std::size_t n = 0; n < 5; ++n) {
        if (shape[n] == 'd' ? !(text[n] >= '0' && text[n] <= '9') : text[n] != shape[n]) return false;
    }
    return true;
}

// The event thread feeds a valid stream while the user-interface thread ticks as the refresh
// cycle does: masks when no data came, copies under the lock, flags cleared. No tick may ever
// see half a reading, and no valid reading may raise the error flag.
TEST(ReadingThreads, TicksSeeOnlyMasksAndWholeReadings)
{
    DecimalSeparatorText = ",";
    VoltageMask = "00,00";
    CurrentMask = "0,000";
    ResetReadings("", "", 1);  // running: the next characters are a voltage

    constexpr int MinReadings = 2000;
    constexpr int MinSeen = 100;
    std::atomic<int> seen{0};
    std::atomic<bool> done{false};
    std::atomic<bool> timedOut{false};

    std::thread feeder([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (int k = 0; k < MinReadings || seen < MinSeen; ++k) {
            if (std::chrono::steady_clock::now() > deadline) {
                timedOut = true;
                break;
            }
            const std::string readings = VoltageReading(k) + "V" + CurrentReading(k) + "A\n";
            for (const char c : readings) ParseReceivedText(std::string(1, c));
        }
        done = true;
    });

    int ticks = 0;
    std::string badVoltage, badCurrent;
    bool errorSeen = false;
    while (!done) {
        const ReadingSnapshot readings = SnapshotReadings(NoDataTexts::Mask);
        const std::string& voltage = readings.VoltageText;
        const std::string& current = readings.CurrentText;
        if (voltage != VoltageMask && badVoltage.empty()) {
            if (IsWholeReading(voltage, "dd,dd")) ++seen; else badVoltage = voltage;
        }
        if (current != CurrentMask && !IsWholeReading(current, "d,ddd") && badCurrent.empty()) badCurrent = current;
        errorSeen = errorSeen || ErrorFlag;
        DataFlag = false;
        ErrorFlag = false;
        ++ticks;
    }
    feeder.join();

    EXPECT_FALSE(timedOut) << "the ticks saw " << seen << " readings in " << ticks << " ticks";
    EXPECT_EQ(badVoltage, "");
    EXPECT_EQ(badCurrent, "");
    EXPECT_FALSE(errorSeen || ErrorFlag);
    const ReadingSnapshot end = SnapshotReadings();
    EXPECT_EQ(end.VoltageInput, "");
    EXPECT_EQ(end.CurrentInput, "");
    EXPECT_EQ(end.ReadingMode, 1);
}

// The recorder swaps its observer while the event thread parses: once the swap returns, the old
// observer is never called again, and the new one sees every pair from then on.
TEST(ReadingThreads, AReplacedPairObserverIsNeverCalledAgain)
{
    DecimalSeparatorText = ",";
    ResetReadings("", "", 1);
    std::atomic<int> first{0}, second{0};
    std::atomic<bool> stop{false};
    SetReadingPairObserver([&](const ReadingPair&) { ++first; });
    std::thread feeder([&] {
        while (!stop) ParseReceivedText("12,34V1,234A");
    });

    EXPECT_TRUE(WaitUntil([&] { return first > 10; }));
    SetReadingPairObserver([&](const ReadingPair&) { ++second; });
    const int firstAtSwap = first;
    EXPECT_TRUE(WaitUntil([&] { return second > 10; }));
    SetReadingPairObserver({});
    const int secondAtRemoval = second;
    stop = true;
    feeder.join();

    EXPECT_EQ(first, firstAtSwap);
    EXPECT_EQ(second, secondAtRemoval);
}

}  // namespace
