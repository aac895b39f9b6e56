#pragma once
// One road for every reading: the parser's whole voltage-then-current readings, stamped once with
// both clocks, go in order to every subscriber (the statistics, the recorder, the live feed, the
// alarms). The window program and kestrov-log each build one and attach it to the parser.
//
// A subscriber is called on the publishing thread (the serial event thread), one reading at a
// time and in the order received, and must return quickly: one that needs the disk or the network
// hands the reading to a thread of its own through a bounded queue. A lossless one (the recorder)
// makes the reading side wait while its queue is full, so the serial line's own flow is the
// back-pressure and no row is dropped; a live one (a feed) keeps only the newest state and never
// makes the reading side wait.
//
// Threads: Publish from the one reading thread; Subscribe, Unsubscribe, LineLost and LineBack from
// any thread. After Unsubscribe returns, the subscriber is never called again.
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "record/integrator.h"
#include "record/timed_reading.h"

enum class LineChange {
    Lost,  // the meter's line went away (unplugged, switched off, hung up)
    Back,  // the line that was lost is open again
};

class ReadingSubscriber {
public:
    virtual ~ReadingSubscriber() = default;
    // One whole reading. `reading.afterGap` is set on the first reading after a lost line.
    virtual void TakeReading(const TimedReading& reading) = 0;
    // The meter's line went away or came back; called in order with the readings.
    virtual void LineChanged(LineChange /*change*/, std::chrono::steady_clock::time_point /*when*/,
                             std::chrono::system_clock::time_point /*wall*/) {}
};

// A subscriber made of a function, for small consumers and tests.
class FunctionSubscriber : public ReadingSubscriber {
public:
    explicit FunctionSubscriber(std::function<void(const TimedReading&)> take) : take_(std::move(take)) {}
    void TakeReading(const TimedReading& reading) override { take_(reading); }

private:
    std::function<void(const TimedReading&)> take_;
};

class ReadingPipeline {
public:
    ReadingPipeline() = default;
    ~ReadingPipeline();
    ReadingPipeline(const ReadingPipeline&) = delete;
    ReadingPipeline& operator=(const ReadingPipeline&) = delete;

    // From now on every whole reading the parser completes comes here (the parser holds one
    // observer: one attached pipeline in a process). Detach (and the destructor) ends that.
    void Attach();
    void Detach();

    // Adds `subscriber` at the end; a subscriber already in is not added twice. The subscriber
    // must outlive its subscription.
    void Subscribe(ReadingSubscriber& subscriber);
    // Removes it; waits for a call to it that is under way.
    void Unsubscribe(ReadingSubscriber& subscriber);

    // Stamps nothing: hands the reading to every subscriber, marking the first one after a lost
    // line and working out its charge and energy step from the reading before (a reading already
    // stepped, as kestrov-log hands its run's readings on, keeps its step). Attach's observer
    // stamps the wall clock and calls this.
    void Publish(TimedReading reading);
    // The line went away / came back. Nothing is integrated across a lost line, however short:
    // the next reading after LineLost carries afterGap.
    void LineLost();
    void LineBack();

    // Readings published so far.
    std::uint64_t Published() const;

private:
    void Announce(LineChange change);

    mutable std::mutex lock_;  // held while subscribers are called: Unsubscribe waits for a call
    std::vector<ReadingSubscriber*> subscribers_;
    bool gap_ = false;
    ChargeSteps steps_;
    std::uint64_t published_ = 0;
    bool attached_ = false;
};
