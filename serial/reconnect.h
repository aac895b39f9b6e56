#pragma once
// Staying connected: when the meter's line hangs up or vanishes (the event thread ends without a
// Disconnect), the same port is opened again with the same speed, silently, each time Poll is
// called (the main window calls it once a second). With reconnecting off, the connection is
// reported lost once, so that the window can return to its disconnected state and say so.
//
// A port is tried again only while its name leads where it led when it was opened: a ports/COMn
// link that its device removed on the way out makes COMn the built-in serial port, which is not
// the meter.
//
// Thread safety: owner (UI) thread only, like open_port and close_port.
#include <chrono>
#include <string>

class Tserial_event;

class Reconnect {
public:
    enum class State {
        Idle,       // no connection: before Connected, after Disconnected or a reported loss
        Connected,  // the event thread runs
        Waiting,    // the line was lost; each Poll tries to open it again
        Lost,       // the line was lost with reconnecting off: returned by one Poll, then Idle
    };

    explicit Reconnect(Tserial_event& port) : port_(port) {}

    void SetEnabled(bool enabled) { enabled_ = enabled; }
    bool Enabled() const { return enabled_; }

    // After a connect whose open_port succeeded.
    void Connected(const std::string& portName, int baud);
    // After a connect that found no such port (a meter not plugged in yet): waits for it as for a
    // lost line, wherever its name comes to lead.
    void WaitFor(const std::string& portName, int baud);
    // The user's Disconnect: waiting ends at once; the caller closes the port as before.
    void Disconnected() { state_ = State::Idle; }
    // Looks at the connection and, while waiting, tries the port once. The poll that finds the
    // line lost returns Waiting (or Lost) without trying, so the caller can reset what the lost
    // line left half read. Returns the state.
    State Poll();
    State Current() const { return state_; }
    const std::string& PortName() const { return portName_; }
    // Open attempts made while waiting, for tests and figures.
    int Attempts() const { return attempts_; }
    // When the current wait began (a WaitFor, or the Poll that found the line lost).
    std::chrono::steady_clock::time_point WaitingSince() const { return waitingSince_; }

private:
    Tserial_event& port_;
    bool enabled_ = true;
    State state_ = State::Idle;
    std::string portName_;
    int baud_ = 0;
    std::string path_;  // where the name led when the port opened; empty: anywhere
    int attempts_ = 0;
    std::chrono::steady_clock::time_point waitingSince_;
};
