#pragma once
// Tserial_event: one serial port opened for overlapped input and output, and one event thread
// that waits on seven events and turns every completion into a call of the registered handler.
//
// Thread safety. The owner thread constructs and destroys the object and calls set_handler,
// open_port, close_port and open_error. The event thread runs every handler call. The handler may
// call received_data, received_length and acknowledge_received; acknowledge_received may also be
// called from the owner thread. Between block_received and the acknowledge_received that follows
// it, the received bytes stay put and may be read from any thread. A handler must not wait for
// the owner thread while that thread is in close_port, or close_port gives up after 2000 ms.
#include <cstdint>

#include "platform/win32/comm.h"
#include "platform/win32/handles.h"
#include "serial/serial_platform.h"

class Tserial_event;

// Called on the event thread with the object and one of the event codes below.
using serial_handler = void (*)(Tserial_event* object, int event);

// Event codes reported to the handler.
enum serial_event_code : int {
    thread_started = 0,    // the event thread begins, before its first read is requested
    thread_stopped = 1,    // the event thread has left its loop and closed the port
    block_sent = 2,        // a write completed
    block_received = 3,    // a read completed with at least one byte
    ring_detected = 4,     // a modem-event wait reports a ring while the ring indicator is on
    carrier_detected = 5,  // a modem-event wait reports a carrier-detect change, line on
    carrier_lost = 6,      // as carrier_detected, line off
};

// The status open_port returns: one value, never a combination.
enum serial_open_status : int {
    open_ok = 0,            // port open and configured, event thread started
    mask_rejected = 1,      // the event mask was refused
    timeouts_rejected = 2,  // the time-outs were refused
    settings_rejected = 4,  // the line settings were refused (e.g. speed 0)
    port_not_opened = 8,    // the port did not open (absent, in use, no permission, name too long)
    no_port_name = 16,      // the port name is missing
    events_missing = 32,    // one of the seven events could not be made
};

class Tserial_event {
public:
    Tserial_event();
    // With another platform table, for tests; the table must outlive the object.
    explicit Tserial_event(const SerialPlatform& platform);
    // Asks the event thread to stop and releases everything. It does not return while the event
    // thread still runs, even past 2000 ms: that thread uses the object and the handler's data.
    ~Tserial_event();
    Tserial_event(const Tserial_event&) = delete;
    Tserial_event& operator=(const Tserial_event&) = delete;

    // Opens and configures the port (8N1 with DTR and RTS raised, no flow control when byteSize is
    // 8 and parity 0), then starts the event thread. Returns a serial_open_status. A running event
    // thread is stopped first; while the thread of an earlier connection that close_port gave up
    // on still runs, no second one starts: port_not_opened with ERROR_BUSY.
    int open_port(const char* portName, std::int32_t baudRate, std::int32_t parity, std::uint8_t byteSize,
                  bool watchModem);
    // Asks the event thread to stop and waits for it, at most 2000 ms. The thread closes the port.
    // A thread that did not stop in time is still waited for by the next open_port and by the
    // destructor.
    void close_port();
    // Register before open_port: thread_started is reported as soon as the thread runs.
    void set_handler(serial_handler h) { handler = h; }

    // The bytes of the last completed read, valid until acknowledge_received.
    const char* received_data() const { return receive_buffer; }
    int received_length() const { return received_count; }
    // Lets the event thread start its next read.
    void acknowledge_received();
    // True while an event thread started by open_port has not ended (owner thread). False after
    // a hang-up or a device error ended it by itself, as after close_port.
    bool thread_running() const;

    // The cause of the last open_port that failed to open or configure the port, as a platform
    // error: ERROR_FILE_NOT_FOUND (no such port), ERROR_ACCESS_DENIED (no permission),
    // ERROR_SHARING_VIOLATION (in use), ERROR_INVALID_PARAMETER (a refused setting such as speed 0),
    // ERROR_INVALID_NAME (a name over 9 characters), ERROR_NOT_SUPPORTED (the name leads to
    // something that is not a serial port), ERROR_NOT_ENOUGH_MEMORY (the event thread did not
    // start), ERROR_BUSY (an earlier event thread still runs), or 0 after a successful one or a
    // missing name.
    DWORD open_error() const { return open_error_; }

private:
    // The event slots, in wait order: the lowest signalled one is served first.
    enum event_slot : int {
        stop_request = 0,   // automatic reset; close_port
        read_done = 1,      // manual reset; a read completed
        read_request = 2,   // automatic reset; thread start, acknowledge_received
        write_done = 3,     // manual reset; a write completed
        write_request = 4,  // automatic reset; nothing in this program
        modem_done = 5,     // manual reset; a modem-event wait completed
        modem_request = 6,  // automatic reset; thread start and each completed modem-event wait
        event_slots = 7,
    };

    static unsigned thread_entry(void* object);
    void run_thread();
    void report(int event);
    void report_modem_status(DWORD mask);
    bool event_missing() const;
    bool earlier_thread_ended(DWORD limitMs);

    bool watch_modem = false;
    char port_name[10] = {};
    std::int32_t baud_rate = 0;
    std::int32_t parity = 0;
    HANDLE events[event_slots] = {};
    HANDLE port_handle = INVALID_HANDLE_VALUE;
    HANDLE worker_thread = nullptr;
    // An event thread that close_port gave up on: it still uses the object until it ends.
    HANDLE ending_thread = nullptr;
    OVERLAPPED read_overlap{};
    OVERLAPPED write_overlap{};
    OVERLAPPED modem_overlap{};
    bool write_pending = false;
    bool read_pending = false;
    bool modem_pending = false;
    char receive_buffer[256] = {};
    std::int32_t read_size = 1;
    std::int32_t received_count = 0;
    char transmit_buffer[256] = {};
    std::int32_t transmit_length = 0;
    DWORD modem_events = 0;
    serial_handler handler = nullptr;

    const SerialPlatform& api;
    DWORD open_error_ = 0;
};
