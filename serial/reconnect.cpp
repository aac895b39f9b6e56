#include "serial/reconnect.h"

#include "serial/serial_event.h"

void Reconnect::Connected(const std::string& portName, int baud)
{
    portName_ = portName;
    baud_ = baud;
    state_ = State::Connected;
}

Reconnect::State Reconnect::Poll()
{
    switch (state_) {
    case State::Connected:
        if (port_.thread_running()) break;
        if (!enabled_) {
            state_ = State::Lost;
            break;
        }
        state_ = State::Waiting;
        [[fallthrough]];
    case State::Waiting:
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
