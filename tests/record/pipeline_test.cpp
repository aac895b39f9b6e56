// The reading pipeline: every subscriber gets every whole reading in order, a slow one holds back
// nobody's data, unsubscribing is final, and a lost line marks the next reading.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "reading/locale_texts.h"
#include "reading/parser.h"
#include "reading/reading_state.h"
#include "record/pipeline.h"

namespace {

using namespace std::chrono;

// Keeps the numbers of the currents it saw ("0.001" -> 1), optionally slowly.
class Collector : public ReadingSubscriber {
public:
    explicit Collector(microseconds delay = {}) : delay_(delay) {}
    void TakeReading(const TimedReading& reading) override
    {
        if (delay_.count() > 0) std::this_thread::sleep_for(delay_);
        std::lock_guard guard(lock_);
        numbers_.push_back(std::stoi(reading.current.substr(2)));
        gaps_.push_back(reading.afterGap);
    }
    void LineChanged(LineChange change, steady_clock::time_point, system_clock::time_point) override
    {
        std::lock_guard guard(lock_);
        changes_.push_back(change);
    }
    std::vector<int> Numbers() const
    {
        std::lock_guard guard(lock_);
        return numbers_;
    }
    std::vector<bool> Gaps() const
    {
        std::lock_guard guard(lock_);
        return gaps_;
    }
    std::vector<LineChange> Changes() const
    {
        std::lock_guard guard(lock_);
        return changes_;
    }

private:
    microseconds delay_;
    mutable std::mutex lock_;
    std::vector<int> numbers_;
    std::vector<bool> gaps_;
    std::vector<LineChange> changes_;
};

TimedReading Numbered(int n)
{
    char current[8];
    std::snprintf(current, sizeof current, "0.%03d", n % 1000);
    return {"12.34", current, steady_clock::now(), system_clock::now()};
}

std::vector<int> Expected(int count)
{
    std::vector<int> numbers;
    for (int n = 0; n < count; ++n) numbers.push_back(n % 1000);
    return numbers;
}

TEST(Pipeline, EverySubscriberGetsEveryReadingInOrderWhileOneIsSlow)
{
    // 115200 baud carries about 11,520 bytes a second: some 900 readings of "12,34V1,234A".
    // A second's worth, published from a thread of its own as the serial event thread does.
    constexpr int Count = 900;
    ReadingPipeline pipeline;
    Collector fast1, fast2, slow(microseconds(200));
    pipeline.Subscribe(fast1);
    pipeline.Subscribe(slow);
    pipeline.Subscribe(fast2);
    pipeline.Subscribe(fast1);  // twice is once
    std::thread reader([&] {
        for (int n = 0; n < Count; ++n) pipeline.Publish(Numbered(n));
    });
    reader.join();
    EXPECT_EQ(fast1.Numbers(), Expected(Count));
    EXPECT_EQ(fast2.Numbers(), Expected(Count));
    EXPECT_EQ(slow.Numbers(), Expected(Count));
    EXPECT_EQ(pipeline.Published(), std::uint64_t{Count});
}

TEST(Pipeline, AfterUnsubscribeReturnsTheSubscriberIsNeverCalled)
{
    ReadingPipeline pipeline;
    std::atomic<bool> gone{false};
    std::atomic<int> lateCalls{0};
    std::atomic<int> calls{0};
    FunctionSubscriber subscriber([&](const TimedReading&) {
        ++calls;
        std::this_thread::sleep_for(microseconds(50));  // widens the window for a late call
        if (gone.load()) ++lateCalls;
    });
    Collector other;
    pipeline.Subscribe(subscriber);
    pipeline.Subscribe(other);
    std::atomic<bool> stop{false};
    int published = 0;
    std::thread reader([&] {
        while (!stop.load()) pipeline.Publish(Numbered(published++));
    });
    while (calls.load() < 20) std::this_thread::yield();
    pipeline.Unsubscribe(subscriber);
    gone = true;
    const int afterUnsubscribe = calls.load();
    while (other.Numbers().size() < static_cast<std::size_t>(afterUnsubscribe) + 50) std::this_thread::yield();
    stop = true;
    reader.join();
    EXPECT_EQ(lateCalls.load(), 0);
    EXPECT_EQ(calls.load(), afterUnsubscribe);
    EXPECT_EQ(other.Numbers(), Expected(published));
}

TEST(Pipeline, TheFirstReadingAfterALostLineCarriesTheGap)
{
    ReadingPipeline pipeline;
    Collector collector;
    pipeline.Subscribe(collector);
    pipeline.Publish(Numbered(0));
    pipeline.LineLost();
    pipeline.LineBack();
    pipeline.Publish(Numbered(1));
    pipeline.Publish(Numbered(2));
    EXPECT_EQ(collector.Gaps(), (std::vector<bool>{false, true, false}));
    EXPECT_EQ(collector.Changes(), (std::vector<LineChange>{LineChange::Lost, LineChange::Back}));
}

TEST(Pipeline, AttachedItTakesTheParsersWholeReadingsOnly)
{
    DecimalSeparatorText = ".";
    ResetReadings("", "");
    ReadingPipeline pipeline;
    Collector collector;
    pipeline.Subscribe(collector);
    pipeline.Attach();
    // A current without its voltage is shown by the display but is no reading.
    ParseReceivedText("0.009A12.34V0.001A12.34V0.002A");
    pipeline.Detach();
    ParseReceivedText("12.34V0.003A");
    EXPECT_EQ(collector.Numbers(), (std::vector<int>{1, 2}));
}

}  // namespace
