// Tserial_event over pseudo-terminals with the real win32 layer, and over a fake layer where a
// pseudo-terminal cannot show the path (modem lines, refused masks, missing events).
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/win32/comm.h"
#include "serial/serial_event.h"
#include "tests/support/fake_serial_platform.h"
#include "tests/serial/recorder.h"
#include "tests/support/pty.h"
#include "tests/support/run_folder.h"
#include "tests/support/sim_process.h"
#include "tests/support/wait.h"

namespace {

namespace fs = std::filesystem;

// Opens the port through the win32 layer without a Tserial_event. A share mode of 0 asks for it
// exclusively, so this fails while another handle holds the port and keeps others out until the
// caller closes it.
HANDLE OpenDirectly(const char* name)
{
    return CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
}

// The port is free again: the object released it.
bool PortFree(const char* name)
{
    // Probes by opening the port for itself, so the handle has to be closed at once or the next
    // open would find the port in use. Any failure to open counts as not free.
    HANDLE h = OpenDirectly(name);
    if (h == INVALID_HANDLE_VALUE) return false;
    CloseHandle(h);
    return true;
}

std::string Pattern(std::size_t size)
{
    std::string bytes(size, '\0');
    // The factor 7 alone would repeat every 256 bytes; adding i / 251 shifts the pattern, so byte
    // 0 is 0 while byte 256 is (1792 + 1) & 0xFF = 1. A lost or swapped block therefore shows. The
    // bytes include zeros, so their length must be carried with them.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

class SerialEvent : public ::testing::Test {
protected:
    RunFolder folder{false};
    // Declared after the folder and so destroyed before it: the device goes while its folder is
    // still there.
    std::unique_ptr<PtyDevice> device = std::make_unique<PtyDevice>("COM1");
};

// ---- open_port statuses -------------------------------------------------------------------

TEST_F(SerialEvent, OpenFailuresGiveTheirStatusAndCauseAndStartNothing)
{
    fs::create_symlink("/nonexistent/ttyACM0", "ports/COM2");
    HANDLE holder = INVALID_HANDLE_VALUE;
    struct Case {
        const char* name;
        const char* port;
        std::int32_t baud;
        bool portHeld;
        int status;
        // Speed 0 fails later than the others, with the port already open, so that case shows that
        // a refused setting gives the port back.
        DWORD cause;
    } const cases[] = {
        {"no port name", nullptr, 9600, false, no_port_name, ERROR_SUCCESS},
        {"absent port", "COM2", 9600, false, port_not_opened, ERROR_FILE_NOT_FOUND},
        {"port in use", "COM1", 9600, true, port_not_opened, ERROR_SHARING_VIOLATION},
        {"speed 0", "COM1", 0, false, settings_rejected, ERROR_INVALID_PARAMETER},
        {"name too long to hold", "COM1234567", 9600, false, port_not_opened, ERROR_INVALID_NAME},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder recorder;
        // Declared after the recorder and so destroyed first: the handler reaches the recorder
        // through a global pointer, which must hold as long as an event thread may run.
        Tserial_event port;
        port.set_handler(&Recorder::Handler);
        if (c.portHeld) holder = OpenDirectly("COM1");
        EXPECT_EQ(port.open_port(c.port, c.baud, 0, 8, false), c.status);
        EXPECT_EQ(port.open_error(), c.cause);
        // The test's own handle must go first, or the probe below would report the port as held.
        if (c.portHeld) CloseHandle(holder);
        EXPECT_TRUE(PortFree("COM1")) << "the port was released";
        port.close_port();
        EXPECT_TRUE(recorder.Seen().empty()) << "no event thread ran";
    }
}

TEST_F(SerialEvent, TheLastRefusalStandsAndMissingEventsOverrideAll)
{
    fs::create_symlink("/nonexistent/ttyUSB0", "ports/COM2");
    // The refusals rank in the order mask, time-outs, settings, and the later one gives the
    // status: mask and settings both refused end as settings_rejected. A missing event beats them,
    // and an absent port too. missingEvent is the number of the event creation that fails, with 0
    // for the stop event and -1 for none; null and INVALID_HANDLE_VALUE both count as missing.
    struct Case {
        const char* name;
        const char* port;
        bool mask, timeouts, settings;
        int missingEvent;
        HANDLE missingValue;
        int status;
    } const cases[] = {
        {"mask refused", "COM1", true, false, false, -1, nullptr, mask_rejected},
        {"time-outs refused", "COM1", false, true, false, -1, nullptr, timeouts_rejected},
        {"mask and settings refused", "COM1", true, false, true, -1, nullptr, settings_rejected},
        {"mask and time-outs refused", "COM1", true, true, false, -1, nullptr, timeouts_rejected},
        {"all three refused", "COM1", true, true, true, -1, nullptr, settings_rejected},
        {"stop event missing (invalid value)", "COM1", false, false, false, 0, INVALID_HANDLE_VALUE, events_missing},
        {"modem event missing (null)", "COM1", false, false, false, 5, nullptr, events_missing},
        {"event missing and port absent", "COM2", false, false, false, 3, nullptr, events_missing},
        {"event missing and settings refused", "COM1", false, false, true, 6, nullptr, events_missing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSerial fake;
        {
            std::lock_guard lock(fake.Mutex());
            FakeSerialState& s = fake.State();
            s.refuseMask = c.mask;
            s.refuseTimeouts = c.timeouts;
            s.refuseSettings = c.settings;
            s.missingEventCall = c.missingEvent;
            s.missingEventValue = c.missingValue;
        }
        Recorder recorder;
        Tserial_event port(fake.Platform());
        port.set_handler(&Recorder::Handler);
        EXPECT_EQ(port.open_port(c.port, 9600, 0, 8, false), c.status);
        EXPECT_NE(port.open_error(), ERROR_SUCCESS);
        EXPECT_TRUE(PortFree("COM1"));
        EXPECT_TRUE(recorder.Seen().empty());
    }
}

TEST_F(SerialEvent, AThreadThatCannotStartIsReportedAndReleasesThePort)
{
    FakeSerial fake;
    {
        std::lock_guard lock(fake.Mutex());
        // By the time a thread is started the port is open, so the failure has to close it again;
        // the second open_port on the same object shows that nothing of the failed start stands in
        // its way.
        fake.State().failThreadStart = true;
    }
    Recorder recorder;
    Tserial_event port(fake.Platform());
    port.set_handler(&Recorder::Handler);
    EXPECT_EQ(port.open_port("COM1", 9600, 0, 8, false), port_not_opened);
    EXPECT_EQ(port.open_error(), ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_TRUE(PortFree("COM1"));
    {
        std::lock_guard lock(fake.Mutex());
        fake.State().failThreadStart = false;
    }
    EXPECT_EQ(port.open_port("COM1", 9600, 0, 8, false), open_ok);
    port.close_port();
}

TEST_F(SerialEvent, ANameOfNineCharactersIsPassedWhole)
{
    FakeSerial fake;
    Tserial_event port(fake.Platform());
    EXPECT_EQ(port.open_port("COM123456", 9600, 0, 8, false), port_not_opened);
    EXPECT_EQ(port.open_port("COM1234567", 9600, 0, 8, false), port_not_opened);
    std::lock_guard lock(fake.Mutex());
    // Both opens return port_not_opened, so the call count tells them apart: the name of nine
    // characters reached CreateFile, the one of ten was turned away before it.
    EXPECT_EQ(fake.State().createFileCalls, 1) << "a name that does not fit is not opened cut";
    EXPECT_EQ(fake.State().openedName, "COM123456");
}

// ---- the running event thread --------------------------------------------------------------

TEST_F(SerialEvent, EveryListedSpeedOpensAsAsked)
{
    Tserial_event port;
    for (std::int32_t baud : {2400, 4800, 7200, 9600, 14400, 19200, 38400, 57600, 115200}) {
        SCOPED_TRACE(baud);
        ASSERT_EQ(port.open_port("COM1", baud, 0, 8, false), open_ok);
        EXPECT_EQ(device->Settings(), ConfiguredLineSettings(static_cast<unsigned>(baud)));
        port.close_port();
        EXPECT_TRUE(PortFree("COM1"));
    }
}

// More bytes than the layer's input queue holds, so the device's own buffer fills too.
TEST_F(SerialEvent, AByteStreamArrivesInOrderAndComplete)
{
    Recorder recorder;
    Tserial_event port;
    port.set_handler(&Recorder::Handler);
    ASSERT_EQ(port.open_port("COM1", 115200, 0, 8, false), open_ok);
    // 204800 bytes, sent as fast as the pseudo-terminal takes them: the speed of 115200 baud is
    // not enforced there.
    const std::string sent = Pattern(200 * 1024);
    device->Send(sent);
    ASSERT_TRUE(recorder.WaitForBytes(sent.size()));
    EXPECT_TRUE(recorder.Bytes() == sent) << "bytes lost or out of order";

    port.close_port();
    EXPECT_TRUE(recorder.Stopped()) << "close_port returned after the thread had stopped";
    const Events seen = recorder.Seen();
    EXPECT_EQ(seen.front(), thread_started);
    EXPECT_EQ(seen.back(), thread_stopped);
    // Each block holds one byte, so there are as many block_received events as bytes, 204800.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), block_received), static_cast<long>(sent.size()));
    EXPECT_TRUE(PortFree("COM1")) << "the event thread closed the port";
}

// Bytes that trickle in are gathered below the event thread: whatever the writer's chunks, every
// byte arrives once and in order, and at line rate the thread waits for bytes at most once per
// 10 ms instead of once per chunk.
TEST_F(SerialEvent, TrickledBytesArriveCompleteInOrderWithFewWakeUps)
{
    using namespace std::chrono;
    // Eight data bits travel with a start and a stop bit, ten bits a byte: 115200 / 10.
    constexpr double kLineRate = 11520.0;  // bytes a second at 115200 baud
    struct Case {
        const char* name;
        // At the line rate 6 bytes take about 0.5 ms and 23 bytes about 2 ms; 11520 bytes make one
        // second.
        std::size_t chunk;
        bool paced;
        std::size_t total;
    } const cases[] = {
        {"6-byte writes at line rate", 6, true, 11520},
        {"2 ms chunks at line rate", 23, true, 11520},
        {"full speed", 64 * 1024, false, 1024 * 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSerial fake;
        Recorder recorder;
        Tserial_event port(fake.Platform());
        port.set_handler(&Recorder::Handler);
        ASSERT_EQ(port.open_port("COM1", 115200, 0, 8, false), open_ok);
        const std::string sent = Pattern(c.total);
        const auto start = steady_clock::now();
        // substr cuts the last piece to what is left: 500 chunks of 23 are 11500 bytes, and the
        // last is 20. Each pause ends at a time reckoned from the start, so a late wake-up is made
        // up for by the next pause and does not add up.
        for (std::size_t offset = 0; offset < sent.size(); offset += c.chunk) {
            device->Send(std::string_view(sent).substr(offset, c.chunk));
            // Paced by the clock, not waited on: the writer keeps the line's rate.
            if (c.paced)
                std::this_thread::sleep_until(start + duration_cast<steady_clock::duration>(
                                                          duration<double>((offset + c.chunk) / kLineRate)));
        }
        ASSERT_TRUE(recorder.WaitForBytes(sent.size()));
        // Taken before close_port, whose own time would otherwise loosen the limit below.
        const auto elapsed = duration_cast<milliseconds>(steady_clock::now() - start);
        port.close_port();
        EXPECT_TRUE(recorder.Bytes() == sent) << "bytes lost or out of order";
        if (c.paced) {
            std::lock_guard lock(fake.Mutex());
            const int wakeUps = fake.State().pendingReads;
            std::cout << c.name << ": " << wakeUps << " waits for bytes in " << elapsed.count() << " ms\n";
            // In one second this allows about 102 waits, where 6-byte writes come to 1920 chunks
            // and 23-byte ones to 501, so a wake-up per chunk would fail. The limit grows with the
            // time taken, which leaves room for a slow machine.
            EXPECT_LE(wakeUps, elapsed.count() / 10 + 2) << "more than one wake-up per 10 ms";
        }
    }
}

// The simulator's own writes, paced at 115200 baud, reach the handler whole and in order.
TEST_F(SerialEvent, TheSimulatorsStreamArrivesCompleteInOrder)
{
    // The simulator makes its own ports/COM1, so the device of the fixture must give up the name
    // first.
    device.reset();
    std::string sent;
    for (int i = 0; i < 500; ++i) {
        char reading[48];  // 12 characters; room for any ints, which is what the compiler checks
        // For i = 13 this gives 13,91V3,169A. The 500 readings differ in their digits, so lost or
        // moved ones show in the comparison.
        std::snprintf(reading, sizeof reading, "%02d,%02dV%d,%03dA", i % 100, (i * 7) % 100, i % 10, (i * 13) % 1000);
        sent += reading;
    }
    folder.WriteFile("stream.txt", sent);
    SimProcess sim({"--dir", "ports", "--baud", "115200", "--once", "--sequence", folder.Path() + "/stream.txt"});
    // The simulator starts in its own process; opening COM1 before its link is there would not
    // reach it.
    ASSERT_TRUE(WaitUntil([] { return fs::is_symlink("ports/COM1"); }));
    Recorder recorder;
    Tserial_event port;
    port.set_handler(&Recorder::Handler);
    ASSERT_EQ(port.open_port("COM1", 115200, 0, 8, false), open_ok);
    ASSERT_TRUE(recorder.WaitForBytes(sent.size()));
    EXPECT_TRUE(recorder.Bytes() == sent) << "bytes lost or out of order";
    port.close_port();
}

// Without an acknowledgement no further read starts: with no handler at all, or one that does
// not acknowledge.
TEST_F(SerialEvent, NoAcknowledgementMeansOneReadAndNoFurther)
{
    for (const bool withHandler : {false, true}) {
        SCOPED_TRACE(withHandler ? "handler without acknowledgement" : "no handler");
        FakeSerial fake;
        Recorder recorder(false);
        Tserial_event port(fake.Platform());
        if (withHandler) port.set_handler(&Recorder::Handler);
        ASSERT_EQ(port.open_port("COM1", 9600, 0, 8, false), open_ok);
        device->Send("abc");
        // Collected, and back in its wait: a further read would have started before that.
        ASSERT_TRUE(fake.WaitFor([](const FakeSerialState& s) {
            return s.readCollections == 1 && s.waits > s.waitsAtLastCollection;
        }));
        {
            std::lock_guard lock(fake.Mutex());
            EXPECT_EQ(fake.State().reads, 1);
        }
        // Three bytes were sent but a read takes one, so the handler has the a; without a handler
        // the byte is read and reported to no one.
        EXPECT_EQ(recorder.Bytes(), withHandler ? "a" : "");
        port.close_port();
    }
}

TEST_F(SerialEvent, AReadOfZeroBytesReportsNothingAndStartsNoFurtherRead)
{
    FakeSerial fake;
    {
        std::lock_guard lock(fake.Mutex());
        // Reads complete with no data here. The thread must neither report an empty block nor read
        // again, so the events are a start and a stop.
        fake.State().zeroByteReads = true;
    }
    Recorder recorder;
    Tserial_event port(fake.Platform());
    port.set_handler(&Recorder::Handler);
    ASSERT_EQ(port.open_port("COM1", 9600, 0, 8, false), open_ok);
    ASSERT_TRUE(fake.WaitFor([](const FakeSerialState& s) {
        return s.readCollections == 1 && s.waits > s.waitsAtLastCollection;
    }));
    {
        std::lock_guard lock(fake.Mutex());
        EXPECT_EQ(fake.State().reads, 1);
    }
    port.close_port();
    EXPECT_EQ(recorder.Seen(), (Events{thread_started, thread_stopped}));
}

TEST_F(SerialEvent, AHangUpEndsTheThreadAndTheNextConnectWorks)
{
    Recorder recorder;
    Tserial_event port;
    port.set_handler(&Recorder::Handler);
    ASSERT_EQ(port.open_port("COM1", 9600, 0, 8, false), open_ok);
    device->Send("1");
    ASSERT_TRUE(recorder.WaitForBytes(1));
    device->HangUp();
    ASSERT_TRUE(recorder.WaitForEvent(thread_stopped));
    // The hang-up itself is reported as nothing but the end of the thread; no close_port was
    // needed for it.
    EXPECT_EQ(recorder.Seen(), (Events{thread_started, block_received, thread_stopped}));

    // Disconnect, then connect to the device plugged in again: the stop request left by this
    // close must not end the new thread.
    port.close_port();
    // The old device must go before the new one is made: assigning over it would build the new one
    // first, while the old still has the name.
    device.reset();
    device = std::make_unique<PtyDevice>("COM1");
    ASSERT_EQ(port.open_port("COM1", 9600, 0, 8, false), open_ok);
    device->Send("23");
    ASSERT_TRUE(recorder.WaitForBytes(3));
    EXPECT_EQ(recorder.Bytes(), "123");
    const Events seen = recorder.Seen();
    EXPECT_EQ(std::count(seen.begin(), seen.end(), thread_stopped), 1);
    port.close_port();
}

TEST_F(SerialEvent, ACloseAfterAFailedOpenDoesNotEndTheNextThread)
{
    Recorder recorder;
    Tserial_event port;
    port.set_handler(&Recorder::Handler);
    ASSERT_EQ(port.open_port("COM1", 0, 0, 8, false), settings_rejected);
    // No thread is running, so a stop request made here has nobody to take it and could still be
    // standing at the next open. It would then show as a thread_stopped in the list below.
    port.close_port();
    ASSERT_EQ(port.open_port("COM1", 9600, 0, 8, false), open_ok);
    device->Send("ok");
    ASSERT_TRUE(recorder.WaitForBytes(2));
    EXPECT_EQ(recorder.Seen(), (Events{thread_started, block_received, block_received}));
    port.close_port();
}

TEST_F(SerialEvent, OpenAfterCloseWorksAgainAndAgain)
{
    Recorder recorder;
    Tserial_event port;
    port.set_handler(&Recorder::Handler);
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(port.open_port("COM1", 19200, 0, 8, false), open_ok);
        device->Send("x");
        ASSERT_TRUE(recorder.WaitForBytes(static_cast<std::size_t>(round)));
        port.close_port();
        const Events seen = recorder.Seen();
        EXPECT_EQ(std::count(seen.begin(), seen.end(), thread_stopped), round);
    }
}

TEST_F(SerialEvent, OpenPortStopsARunningThreadFirst)
{
    Recorder recorder;
    Tserial_event port;
    port.set_handler(&Recorder::Handler);
    ASSERT_EQ(port.open_port("COM1", 9600, 0, 8, false), open_ok);
    // Without close_port between them, this works because open_port ends the first thread and
    // waits for it; the event list below shows thread_stopped ahead of the second thread_started.
    ASSERT_EQ(port.open_port("COM1", 9600, 0, 8, false), open_ok) << "the first thread freed the port";
    device->Send("z");
    ASSERT_TRUE(recorder.WaitForBytes(1));
    EXPECT_EQ(recorder.Seen(), (Events{thread_started, thread_stopped, thread_started, block_received}));
    port.close_port();
}

TEST_F(SerialEvent, TheDestructorStopsARunningThread)
{
    // Declared outside the block, so it outlives the port and can still record the thread's last
    // event.
    Recorder recorder;
    {
        Tserial_event port;
        port.set_handler(&Recorder::Handler);
        ASSERT_EQ(port.open_port("COM1", 9600, 0, 8, false), open_ok);
    }
    EXPECT_TRUE(recorder.Stopped());
    EXPECT_TRUE(PortFree("COM1"));
}

// A handler that does not return holds the thread: close_port gives up after its limit instead
// of hanging the caller. No second thread starts on the object while that one runs (it would
// share the buffers and close the new port on its way out); once it has ended, open_port works.
TEST_F(SerialEvent, AThreadThatDidNotStopKeepsTheNextOpenOutUntilItEnds)
{
    FakeSerial fake;
    Recorder recorder;
    Tserial_event port(fake.Platform());
    port.set_handler(&Recorder::Handler);
    ASSERT_EQ(port.open_port("COM1", 9600, 0, 8, false), open_ok);
    // Set before the byte is sent, or the handler could be through with it already. The handler
    // notes the byte and then waits with the mutex released, so WaitForBytes returns while the
    // thread is held.
    recorder.Hold();
    device->Send("h");
    ASSERT_TRUE(recorder.WaitForBytes(1));
    port.close_port();
    EXPECT_FALSE(recorder.Stopped()) << "close_port returned while the handler still held the thread";

    // The refusal comes with ERROR_BUSY and touches neither the thread nor its port, as the counts
    // below show.
    EXPECT_EQ(port.open_port("COM1", 9600, 0, 8, false), port_not_opened);
    EXPECT_EQ(port.open_error(), ERROR_BUSY);
    EXPECT_FALSE(recorder.Stopped());
    {
        std::lock_guard lock(fake.Mutex());
        EXPECT_EQ(fake.State().threadStarts, 1) << "no second thread while the first runs";
        EXPECT_EQ(fake.State().createFileCalls, 1) << "the first thread's port is left alone";
    }

    recorder.Release();
    // The probe that follows relies on the thread closing its port before it reports
    // thread_stopped.
    ASSERT_TRUE(recorder.WaitForEvent(thread_stopped));
    EXPECT_TRUE(PortFree("COM1")) << "the ended thread closed its port";
    ASSERT_EQ(port.open_port("COM1", 9600, 0, 8, false), open_ok);
    device->Send("i");
    ASSERT_TRUE(recorder.WaitForBytes(2));
    EXPECT_EQ(recorder.Bytes(), "hi");
    port.close_port();
}

// The object does not go while its thread still runs, however long the handler holds it.
TEST_F(SerialEvent, TheDestructorWaitsForAThreadThatDidNotStop)
{
    FakeSerial fake;
    Recorder recorder;
    // Held by pointer so that a second thread can destroy it while this one watches.
    auto port = std::make_unique<Tserial_event>(fake.Platform());
    port->set_handler(&Recorder::Handler);
    ASSERT_EQ(port->open_port("COM1", 9600, 0, 8, false), open_ok);
    recorder.Hold();
    device->Send("h");
    ASSERT_TRUE(recorder.WaitForBytes(1));
    port->close_port();
    std::atomic<bool> destroyed{false};
    // From here to the join the checks must be EXPECT: an ASSERT that returned early would destroy
    // a joinable std::thread, which ends the program.
    std::thread owner([&] {
        port.reset();
        destroyed = true;
    });
    // Past its first 2000 ms, the destructor goes on waiting.
    EXPECT_TRUE(fake.WaitFor([](const FakeSerialState& s) { return s.endlessThreadWaits == 1; }));
    EXPECT_FALSE(destroyed.load()) << "the object went while its thread ran";
    // The handler returns, the event thread ends, and with it the destructor's wait; without this
    // the join would block for good.
    recorder.Release();
    owner.join();
    EXPECT_TRUE(recorder.Stopped());
}

// ---- modem events, over the fake layer (a pseudo-terminal has no modem lines) ----------------

TEST_F(SerialEvent, ModemEventsAreReportedRingFirstThenCarrier)
{
    // events says what changed, status how the lines stand now. A ring is reported if its line is
    // on, a carrier change as detected or lost by its line, and a line that is on without its
    // event is passed over. With both events the ring comes first.
    struct Case {
        const char* name;
        DWORD events;
        DWORD status;
        Events reported;
    } const cases[] = {
        {"ring and carrier up", EV_RING | EV_RLSD, MS_RING_ON | MS_RLSD_ON, {ring_detected, carrier_detected}},
        {"ring and carrier down", EV_RING | EV_RLSD, MS_RING_ON, {ring_detected, carrier_lost}},
        {"carrier up", EV_RLSD, MS_RLSD_ON | MS_RING_ON, {carrier_detected}},
        {"ring while the indicator is off", EV_RING, MS_RLSD_ON, {}},
        {"no event", 0, MS_RING_ON | MS_RLSD_ON, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSerial fake;
        {
            std::lock_guard lock(fake.Mutex());
            fake.State().fakeModem = true;
        }
        Recorder recorder;
        Tserial_event port(fake.Platform());
        port.set_handler(&Recorder::Handler);
        ASSERT_EQ(port.open_port("COM1", 9600, 0, 8, true), open_ok);
        ASSERT_TRUE(fake.WaitFor([](const FakeSerialState& s) { return s.modemWaits == 1; }));
        fake.CompleteModemWait(c.events, c.status);
        // The thread starts the next modem-event wait after reporting.
        ASSERT_TRUE(fake.WaitFor([](const FakeSerialState& s) { return s.modemWaits == 2; }));
        port.close_port();

        Events expected{thread_started};
        expected.insert(expected.end(), c.reported.begin(), c.reported.end());
        expected.push_back(thread_stopped);
        EXPECT_EQ(recorder.Seen(), expected);
        std::lock_guard lock(fake.Mutex());
        EXPECT_EQ(fake.State().mask, EV_RING | EV_RLSD);
    }
}

TEST_F(SerialEvent, WithoutModemWatchingNoModemWaitStarts)
{
    FakeSerial fake;
    {
        std::lock_guard lock(fake.Mutex());
        // The fake would take a modem wait and count it, so a count of 0 means the thread did not
        // ask.
        fake.State().fakeModem = true;
    }
    Recorder recorder;
    Tserial_event port(fake.Platform());
    port.set_handler(&Recorder::Handler);
    ASSERT_EQ(port.open_port("COM1", 9600, 0, 8, false), open_ok);
    // A byte that arrives proves the thread has been through its start and runs, so the missing
    // modem wait is not just a matter of looking too early.
    device->Send("m");
    ASSERT_TRUE(recorder.WaitForBytes(1));
    port.close_port();
    std::lock_guard lock(fake.Mutex());
    EXPECT_EQ(fake.State().mask, 0u);
    EXPECT_EQ(fake.State().modemWaits, 0);
}

}  // namespace
