/*
 * One lock and a mode decide whether a reading or line change is held, passed to the run or
 * dropped. The mode starts at holding and moves on through Open or Discard. Passing happens under
 * the lock, so new arrivals wait until the held ones are through.
 */
#include "tools/log/run_gate.h"

void RunGate::EndAt(std::chrono::steady_clock::time_point end)
{
    std::lock_guard guard(lock_);
    end_ = end;
}

void RunGate::Open()
{
    std::lock_guard guard(lock_);
    for (const auto& item : held_) {
        // A subscriber fed by this loop may call Close; the items still held are then dropped by
        // the clear below.
        if (closed_.load(std::memory_order_acquire)) break;
        std::visit([this](const auto& held) { Pass(held); }, item);
    }
    held_.clear();
    held_.shrink_to_fit();
    mode_ = Mode::Open;
    room_.notify_all();
}

void RunGate::Discard()
{
    std::lock_guard guard(lock_);
    held_.clear();
    held_.shrink_to_fit();
    mode_ = Mode::Discarding;
    room_.notify_all();
}

std::size_t RunGate::Held() const
{
    std::lock_guard guard(lock_);
    return held_.size();
}

void RunGate::TakeReading(const TimedReading& reading)
{
    std::unique_lock guard(lock_);
    if (closed_.load(std::memory_order_acquire) || (end_ && reading.received >= *end_)) return;
    // The wait releases the lock, so Open and Discard can run. Line changes count towards the 4096
    // but do not wait themselves.
    room_.wait(guard, [this] { return mode_ != Mode::Holding || held_.size() < HoldCapacity; });
    if (mode_ == Mode::Holding) held_.emplace_back(reading);
    else if (mode_ == Mode::Open) Pass(reading);
}

void RunGate::LineChanged(LineChange change, std::chrono::steady_clock::time_point /*when*/,
                          std::chrono::system_clock::time_point /*wall*/)
{
    std::lock_guard guard(lock_);
    if (closed_.load(std::memory_order_acquire)) return;
    if (mode_ == Mode::Holding) held_.emplace_back(change);
    else if (mode_ == Mode::Open) Pass(change);
}
