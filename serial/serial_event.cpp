#include "serial/serial_event.h"

#include <cstdio>
#include <cstring>

#include "platform/posix/thread_name.h"

namespace {

// How long close_port and the destructor wait for the event thread.
constexpr DWORD kStopLimitMs = 2000;

const SerialPlatform& DefaultPlatform()
{
    static const SerialPlatform platform;
    return platform;
}

bool IsHandle(HANDLE handle)
{
    return handle != INVALID_HANDLE_VALUE && handle != nullptr;
}

}  // namespace

Tserial_event::Tserial_event() : Tserial_event(DefaultPlatform()) {}

Tserial_event::Tserial_event(const SerialPlatform& platform) : api(platform)
{
    for (int slot = 0; slot < event_slots; ++slot) {
        const bool manualReset = slot == read_done || slot == write_done || slot == modem_done;
        events[slot] = api.CreateEventA(nullptr, manualReset ? TRUE : FALSE, FALSE, nullptr);
    }
}

Tserial_event::~Tserial_event()
{
    // A thread still running here would use the object after it is gone: ask it to stop first,
    // and wait for it to end however long it takes; only a handler that never returns holds it.
    if (!event_missing()) api.SetEvent(events[stop_request]);
    if (worker_thread) ending_thread = worker_thread;  // open_port starts none while one is ending
    worker_thread = nullptr;
    if (ending_thread && !earlier_thread_ended(kStopLimitMs)) {
        std::fputs("kestrov: the serial event thread has not stopped after 2000 ms; waiting for it\n", stderr);
        earlier_thread_ended(INFINITE);
    }
    for (HANDLE& event : events) {
        if (IsHandle(event)) api.CloseHandle(event);
        event = INVALID_HANDLE_VALUE;
    }
    if (IsHandle(port_handle)) api.CloseHandle(port_handle);
    port_handle = INVALID_HANDLE_VALUE;
}

// A failed event creation gives null on this platform and the invalid handle value on others.
bool Tserial_event::event_missing() const
{
    for (HANDLE event : events)
        if (!IsHandle(event)) return true;
    return false;
}

// True when no earlier event thread runs any more (waiting for it at most the limit); its
// handle is then released.
bool Tserial_event::earlier_thread_ended(DWORD limitMs)
{
    if (!ending_thread) return true;
    if (api.WaitForSingleObject(ending_thread, limitMs) != WAIT_OBJECT_0) return false;
    api.CloseHandle(ending_thread);
    ending_thread = nullptr;
    return true;
}

int Tserial_event::open_port(const char* portName, std::int32_t baudRate, std::int32_t parityCode,
                             std::uint8_t byteSize, bool watchModem)
{
    // Two event threads on one object would share its buffers, its records and its port handle.
    if (worker_thread) close_port();
    if (!earlier_thread_ended(kStopLimitMs)) {
        open_error_ = ERROR_BUSY;
        return port_not_opened;
    }
    if (IsHandle(port_handle)) api.CloseHandle(port_handle);
    port_handle = INVALID_HANDLE_VALUE;
    open_error_ = ERROR_SUCCESS;

    int status = open_ok;
    if (!portName) {
        status = no_port_name;
    } else if (std::strlen(portName) >= sizeof port_name) {
        // A cut name could name another port: refuse it rather than open that one.
        port_name[0] = '\0';
        status = port_not_opened;
        open_error_ = ERROR_INVALID_NAME;
    } else {
        std::strncpy(port_name, portName, sizeof port_name - 1);
        port_name[sizeof port_name - 1] = '\0';
        baud_rate = baudRate;
        parity = parityCode;
        watch_modem = watchModem;
        read_overlap = {};
        write_overlap = {};
        modem_overlap = {};

        DCB dcb{};
        dcb.DCBlength = sizeof(DCB);
        dcb.BaudRate = static_cast<DWORD>(baud_rate);
        dcb.ByteSize = byteSize;
        dcb.Parity = parity == 1 ? ODDPARITY : parity == 2 ? EVENPARITY : NOPARITY;
        dcb.fParity = parity == 1 || parity == 2 ? 1 : 0;
        dcb.StopBits = ONESTOPBIT;
        dcb.fBinary = 1;
        dcb.fDtrControl = DTR_CONTROL_ENABLE;
        dcb.fRtsControl = RTS_CONTROL_ENABLE;
        dcb.XonLim = 2;
        dcb.XoffLim = 4;
        // Not the customary characters; software flow control is off, so neither acts.
        dcb.XonChar = 0x13;
        dcb.XoffChar = 0x19;
        COMMTIMEOUTS timeouts{};  // no time-outs: a read completes when its bytes have arrived

        port_handle = api.CreateFileA(port_name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_OVERLAPPED, nullptr);
        read_overlap.hEvent = events[read_done];
        write_overlap.hEvent = events[write_done];
        modem_overlap.hEvent = events[modem_done];

        if (!IsHandle(port_handle)) {
            status = port_not_opened;
            open_error_ = api.GetLastError();
        } else {
            // All three are made; the last refusal stands.
            if (!api.SetCommMask(port_handle, watch_modem ? EV_RING | EV_RLSD : 0)) {
                status = mask_rejected;
                open_error_ = api.GetLastError();
            }
            if (!api.SetCommTimeouts(port_handle, &timeouts)) {
                status = timeouts_rejected;
                open_error_ = api.GetLastError();
            }
            if (!api.SetCommState(port_handle, &dcb)) {
                status = settings_rejected;
                open_error_ = api.GetLastError();
            }
        }
    }

    if (event_missing()) {
        status = events_missing;
        open_error_ = ERROR_INVALID_HANDLE;
    }
    if (status == open_ok) {
        // A stop request left from a close without a running thread would end this one at once.
        api.ResetEvent(events[stop_request]);
        worker_thread = reinterpret_cast<HANDLE>(api._beginthreadex(nullptr, 0, &thread_entry, this, 0, nullptr));
        if (!worker_thread) {
            status = port_not_opened;
            open_error_ = api.GetLastError();
        }
    }
    if (status != open_ok) {
        if (IsHandle(port_handle)) api.CloseHandle(port_handle);
        port_handle = INVALID_HANDLE_VALUE;
    }
    return status;
}

void Tserial_event::close_port()
{
    if (!event_missing()) api.SetEvent(events[stop_request]);
    if (worker_thread) {
        // A thread that did not stop in time keeps running; it is waited for again before another
        // starts on this object, and before the object goes.
        if (api.WaitForSingleObject(worker_thread, kStopLimitMs) == WAIT_OBJECT_0) api.CloseHandle(worker_thread);
        else ending_thread = worker_thread;
        worker_thread = nullptr;
    }
}

bool Tserial_event::thread_running() const
{
    return worker_thread && api.WaitForSingleObject(worker_thread, 0) != WAIT_OBJECT_0;
}

void Tserial_event::acknowledge_received()
{
    api.SetEvent(events[read_request]);
}

unsigned Tserial_event::thread_entry(void* object)
{
    if (object) static_cast<Tserial_event*>(object)->run_thread();
    return 0;
}

void Tserial_event::report(int event)
{
    if (handler) handler(this, event);
}

void Tserial_event::run_thread()
{
    posix::NameThisThread("serial-events");
    write_pending = false;
    read_pending = false;
    modem_pending = false;
    report(thread_started);
    api.SetEvent(events[read_request]);
    if (watch_modem) api.SetEvent(events[modem_request]);

    for (;;) {
        const DWORD slot = api.WaitForMultipleObjects(event_slots, events, FALSE, INFINITE);
        if (slot >= WAIT_OBJECT_0 + event_slots) break;
        if (slot == stop_request) break;

        BOOL ok = TRUE;
        DWORD count = 0;
        switch (slot) {
        case read_done:
            ok = api.GetOverlappedResult(port_handle, &read_overlap, &count, FALSE);
            if (ok) {
                api.ResetEvent(events[read_done]);
                received_count = static_cast<std::int32_t>(count);
                read_pending = false;
                if (count > 0) report(block_received);
            }
            break;
        case read_request:
            // The next read starts only here, after the handler's acknowledgement.
            if (!read_pending) {
                read_pending = true;
                ok = api.ReadFile(port_handle, receive_buffer, static_cast<DWORD>(read_size), nullptr, &read_overlap);
            }
            break;
        case write_done:
            ok = api.GetOverlappedResult(port_handle, &write_overlap, &count, FALSE);
            if (ok) {
                api.ResetEvent(events[write_done]);
                write_pending = false;
                report(block_sent);
            }
            break;
        case write_request:
            if (!write_pending) {
                write_pending = true;
                ok = api.WriteFile(port_handle, transmit_buffer, static_cast<DWORD>(transmit_length), nullptr,
                                   &write_overlap);
            }
            break;
        case modem_done:
            ok = api.GetOverlappedResult(port_handle, &modem_overlap, &count, FALSE);
            if (ok) {
                api.ResetEvent(events[modem_done]);
                modem_pending = false;
                report_modem_status(modem_events);
                api.SetEvent(events[modem_request]);
            }
            break;
        case modem_request:
            if (!modem_pending && watch_modem) {
                modem_pending = true;
                ok = api.WaitCommEvent(port_handle, &modem_events, &modem_overlap);
            }
            break;
        default:
            break;
        }
        // A started operation reports ERROR_IO_PENDING; any other failure ends the thread.
        if (!ok && api.GetLastError() != ERROR_IO_PENDING) break;
    }

    if (IsHandle(port_handle)) api.CloseHandle(port_handle);
    port_handle = INVALID_HANDLE_VALUE;
    report(thread_stopped);
}

void Tserial_event::report_modem_status(DWORD mask)
{
    DWORD status = 0;
    if (!api.GetCommModemStatus(port_handle, &status)) status = 0;
    if ((mask & EV_RING) && (status & MS_RING_ON)) report(ring_detected);
    if (mask & EV_RLSD) report((status & MS_RLSD_ON) ? carrier_detected : carrier_lost);
}
