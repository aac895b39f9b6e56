/*
 * Passes each reading from the parser's observer through Publish to the subscribers, all under one
 * lock that keeps readings and line changes in a single order. A subscriber that waits in its call
 * therefore holds up Subscribe, Unsubscribe and line changes, and must not call back into the
 * pipeline, as the lock is not recursive.
 */
#include "record/pipeline.h"

#include <algorithm>

#include "reading/parser.h"

ReadingPipeline::~ReadingPipeline() { Detach(); }

void ReadingPipeline::Attach()
{
    SetReadingPairObserver([this](const ReadingPair& pair) {
        // Only whole voltage-then-current readings are readings; the display's leftovers are not.
        if (!pair.FreshVoltage) return;
        Publish(TimedReading{pair.VoltageText, pair.CurrentText, pair.Received, std::chrono::system_clock::now()});
    });
    std::lock_guard guard(lock_);
    attached_ = true;
}

void ReadingPipeline::Detach()
{
    {
        std::lock_guard guard(lock_);
        if (!attached_) return;
        // Cleared first, so a second Detach leaves the parser's observer alone. The lock is
        // released before the observer is removed: a pair under way needs it in Publish, and
        // waiting for that pair with it held would deadlock.
        attached_ = false;
    }
    // Waits for a pair being handed over, so nothing reaches this pipeline afterwards.
    SetReadingPairObserver({});
}

void ReadingPipeline::Subscribe(ReadingSubscriber& subscriber)
{
    std::lock_guard guard(lock_);
    if (std::find(subscribers_.begin(), subscribers_.end(), &subscriber) == subscribers_.end())
        subscribers_.push_back(&subscriber);
}

void ReadingPipeline::Unsubscribe(ReadingSubscriber& subscriber)
{
    std::lock_guard guard(lock_);
    std::erase(subscribers_, &subscriber);
}

void ReadingPipeline::Publish(TimedReading reading)
{
    std::lock_guard guard(lock_);
    // Must come before Measure, which reads afterGap to refuse the span.
    if (gap_) {
        reading.afterGap = true;
        gap_ = false;
    }
    if (!reading.stepped) steps_.Measure(reading);
    ++published_;
    for (ReadingSubscriber* subscriber : subscribers_) subscriber->TakeReading(reading);
}

void ReadingPipeline::LineLost() { Announce(LineChange::Lost); }

void ReadingPipeline::LineBack() { Announce(LineChange::Back); }

void ReadingPipeline::Announce(LineChange change)
{
    // Read before the lock, so a slow subscriber does not shift the time reported.
    const auto when = std::chrono::steady_clock::now();
    const auto wall = std::chrono::system_clock::now();
    std::lock_guard guard(lock_);
    if (change == LineChange::Lost) gap_ = true;
    for (ReadingSubscriber* subscriber : subscribers_) subscriber->LineChanged(change, when, wall);
}

std::uint64_t ReadingPipeline::Published() const
{
    std::lock_guard guard(lock_);
    return published_;
}
