/*
 * Follows one connection through states that Poll moves on by at most one step a call. When the
 * port's thread ends, Connected becomes Waiting or Lost; Waiting retries the open, and Lost is
 * returned by one Poll before Idle.
 */
#include "serial/reconnect.h"

#include "serial/open_failure.h"
#include "serial/serial_event.h"

void Reconnect::Connected(const std::string& portName, int baud)
{
    portName_ = portName;
    baud_ = baud;
    path_ = FindPortTarget(portName).path;
    state_ = State::Connected;
}

void Reconnect::WaitFor(const std::string& portName, int baud)
{
    portName_ = portName;
    baud_ = baud;
    path_.clear();
    state_ = enabled_ ? State::Waiting : State::Idle;
    waitingSince_ = std::chrono::steady_clock::now();
}

Reconnect::State Reconnect::Poll()
{
    switch (state_) {
    case State::Connected:
        if (port_.thread_running()) break;
        state_ = enabled_ ? State::Waiting : State::Lost;
        waitingSince_ = std::chrono::steady_clock::now();
        break;
    case State::Waiting:
        // Reconnecting turned off while waiting: the loss is reported now.
        if (!enabled_) {
            state_ = State::Lost;
            break;
        }
        // Retries only while the name leads where it did when connected; after WaitFor the path is
        // empty and any target will do.
        if (!path_.empty() && FindPortTarget(portName_).path != path_) break;
        ++attempts_;
        if (port_.open_port(portName_.c_str(), baud_, 0, 8, false) == open_ok) state_ = State::Connected;
        break;
    case State::Lost:
        state_ = State::Idle;
        break;
    case State::Idle:
        break;
    }
    return state_;
}
