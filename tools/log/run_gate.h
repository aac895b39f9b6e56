#pragma once
// Where kestrov-log's run begins and ends on the reading road: a subscriber of the pipeline
// attached to the parser that publishes into the run's own pipeline only the readings of the run.
// The port is open (and read) before the output file exists, so the readings that come first are
// held, in order, and go on ahead of any other once the recording opens the gate; a full hold
// makes the reading side wait (nothing is dropped, and the meter's line holds it back meanwhile).
// With --duration, nothing received from the run's end on goes through. Lost and returned lines
// go through in order with the readings.
//
// Threads: TakeReading and LineChanged from the publishing pipeline's threads; the rest from the
// owning thread.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

#include "record/pipeline.h"

class RunGate : public ReadingSubscriber {
public:
    // Readings held at most while the gate is shut: some 4 s of a meter at 115200 baud; opening
    // the output file takes milliseconds.
    static constexpr std::size_t HoldCapacity = 4096;

    explicit RunGate(ReadingPipeline& run) : run_(run) {}

    // Nothing received from `end` on goes through.
    void EndAt(std::chrono::steady_clock::time_point end);
    // Nothing goes through from the next reading on (a stop rule fired). Takes no lock, so a
    // subscriber of the run may call it while its reading is being passed on.
    void Close() { closed_.store(true, std::memory_order_release); }
    // Hands on what is held, in order, then everything that comes.
    void Open();
    // No recording comes: what is held is dropped, a reading side that waits is let go, and
    // nothing goes through from now on.
    void Discard();
    std::size_t Held() const;

    void TakeReading(const TimedReading& reading) override;
    void LineChanged(LineChange change, std::chrono::steady_clock::time_point when,
                     std::chrono::system_clock::time_point wall) override;

private:
    void Pass(const TimedReading& reading) { run_.Publish(reading); }
    void Pass(LineChange change) { change == LineChange::Lost ? run_.LineLost() : run_.LineBack(); }

    enum class Mode { Holding, Open, Discarding };
    ReadingPipeline& run_;
    mutable std::mutex lock_;  // held while passing on, so the run sees everything in order
    std::condition_variable room_;
    Mode mode_ = Mode::Holding;
    std::optional<std::chrono::steady_clock::time_point> end_;
    std::vector<std::variant<TimedReading, LineChange>> held_;
    std::atomic<bool> closed_{false};
};
