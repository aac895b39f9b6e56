#pragma once
// Records what Tserial_event's event thread reports to its handler, for the serial tests.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "serial/serial_event.h"

using Events = std::vector<int>;

// Records what the event thread reports. The handler is a plain function, so the one recorder
// of the running test is reached through a global.
class Recorder {
public:
    explicit Recorder(bool acknowledge = true) : acknowledge_(acknowledge) { active = this; }
    ~Recorder() { active = nullptr; }

    static void Handler(Tserial_event* port, int event)
    {
        Recorder& r = *active;
        std::unique_lock lock(r.mutex_);
        r.events_.push_back(event);
        if (event == block_received) r.bytes_.append(port->received_data(), port->received_length());
        r.changed_.notify_all();
        if (event == block_received) {
            r.changed_.wait(lock, [&] { return !r.holdBlocks_; });
            if (r.acknowledge_) port->acknowledge_received();
        }
        if (event == thread_stopped) r.stoppedCalls_++;
    }

    template <class Condition>
    bool WaitFor(Condition condition)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return condition(); });
    }
    bool WaitForBytes(std::size_t count) { return WaitFor([&] { return bytes_.size() >= count; }); }
    bool WaitForEvent(int event)
    {
        return WaitFor([&] { return std::find(events_.begin(), events_.end(), event) != events_.end(); });
    }
    // The handler keeps the next block_received call until Release.
    void Hold()
    {
        std::lock_guard lock(mutex_);
        holdBlocks_ = true;
    }
    void Release()
    {
        std::lock_guard lock(mutex_);
        holdBlocks_ = false;
        changed_.notify_all();
    }
    Events Seen()
    {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::string Bytes()
    {
        std::lock_guard lock(mutex_);
        return bytes_;
    }
    bool Stopped()
    {
        std::lock_guard lock(mutex_);
        return stoppedCalls_ > 0;
    }

private:
    static inline Recorder* active = nullptr;
    std::mutex mutex_;
    std::condition_variable changed_;
    Events events_;
    std::string bytes_;
    bool acknowledge_;
    bool holdBlocks_ = false;
    int stoppedCalls_ = 0;
};
