// kestrov-log's gate between the parser's pipeline and the run's: readings from before the output
// existed go first and in order, a full hold makes the reading side wait instead of dropping, the
// end of --duration is a hard edge, so is a stop, and a run without a recording lets a waiting reader go.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "record/pipeline.h"
#include "tests/support/wait.h"
#include "tools/log/run_gate.h"

namespace {

using namespace std::chrono;

const steady_clock::time_point Zero{};

TimedReading Reading(int number, steady_clock::time_point received = Zero)
{
    return TimedReading{"01,00", std::to_string(number), received, system_clock::time_point{}};
}

// What the run saw: reading numbers, and -1 for a lost line, -2 for a line back.
class Seen : public ReadingSubscriber {
public:
    void TakeReading(const TimedReading& reading) override { Add(std::stoi(reading.current)); }
    void LineChanged(LineChange change, steady_clock::time_point, system_clock::time_point) override
    {
        Add(change == LineChange::Lost ? -1 : -2);
    }
    std::vector<int> Items() const
    {
        std::lock_guard guard(lock_);
        return items_;
    }

private:
    void Add(int item)
    {
        std::lock_guard guard(lock_);
        items_.push_back(item);
    }
    mutable std::mutex lock_;
    std::vector<int> items_;
};

class RunGateTest : public ::testing::Test {
protected:
    ReadingPipeline readings;  // as attached to the parser
    ReadingPipeline run;
    RunGate gate{run};
    Seen seen;

    void SetUp() override
    {
        readings.Subscribe(gate);
        run.Subscribe(seen);
    }
};

TEST_F(RunGateTest, WhatCameBeforeTheRecordingGoesFirstInOrder)
{
    readings.Publish(Reading(1));
    readings.LineLost();
    readings.Publish(Reading(2));
    EXPECT_TRUE(seen.Items().empty()) << "held until the recording opens the gate";
    EXPECT_EQ(gate.Held(), 3u);
    gate.Open();
    readings.Publish(Reading(3));
    EXPECT_EQ(seen.Items(), (std::vector<int>{1, -1, 2, 3}));
    EXPECT_EQ(gate.Held(), 0u);
}

TEST_F(RunGateTest, NothingFromTheEndOnGoesThrough)
{
    const auto end = Zero + seconds(90);
    gate.EndAt(end);
    gate.Open();
    for (const auto& [number, received] : {std::pair{1, end - milliseconds(1)}, {2, end}, {3, end + seconds(1)}})
        readings.Publish(Reading(number, received));
    EXPECT_EQ(seen.Items(), (std::vector<int>{1}));
}

// A stop rule closes the gate from inside the run, on the reading that fired it, held or not:
// nothing after that reading goes through.
TEST_F(RunGateTest, ClosedFromInsideTheRunEndsAfterThatReading)
{
    FunctionSubscriber stopAtTwo([&](const TimedReading& reading) {
        if (reading.current == "2") gate.Close();
    });
    run.Subscribe(stopAtTwo);
    for (int i = 1; i <= 3; ++i) readings.Publish(Reading(i));
    gate.Open();
    readings.LineLost();
    readings.Publish(Reading(4));
    EXPECT_EQ(seen.Items(), (std::vector<int>{1, 2}));
}

// The reading side fills the hold, then waits (it is the serial event thread: the meter's line
// holds back meanwhile) until the recording opens; no reading is dropped.
TEST_F(RunGateTest, AFullHoldMakesTheReaderWaitAndDropsNothing)
{
    constexpr int Count = static_cast<int>(RunGate::HoldCapacity) + 100;
    std::atomic<int> published{0};
    std::thread reader([&] {
        for (int i = 0; i < Count; ++i) {
            readings.Publish(Reading(i));
            published.store(i + 1);
        }
    });
    ASSERT_TRUE(WaitUntil([&] { return published.load() >= static_cast<int>(RunGate::HoldCapacity); }));
    EXPECT_EQ(gate.Held(), RunGate::HoldCapacity);
    EXPECT_EQ(published.load(), static_cast<int>(RunGate::HoldCapacity)) << "the reader waits at a full hold";
    gate.Open();
    reader.join();
    const std::vector<int> items = seen.Items();
    ASSERT_EQ(items.size(), static_cast<std::size_t>(Count));
    for (int i = 0; i < Count; ++i) ASSERT_EQ(items[static_cast<std::size_t>(i)], i);
}

// No recording comes (its file could not be made): a reader waiting at a full hold is let go, so
// the port can be closed, and nothing reaches the run.
TEST_F(RunGateTest, DiscardLetsAWaitingReaderGo)
{
    std::thread reader([&] {
        for (std::size_t i = 0; i <= RunGate::HoldCapacity; ++i) readings.Publish(Reading(static_cast<int>(i)));
    });
    ASSERT_TRUE(WaitUntil([&] { return gate.Held() == RunGate::HoldCapacity; }));
    gate.Discard();
    reader.join();
    readings.Publish(Reading(1));
    EXPECT_TRUE(seen.Items().empty());
    EXPECT_EQ(gate.Held(), 0u);
}

}  // namespace
