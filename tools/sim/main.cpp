// kestrov-sim: plays the measuring device on a pseudo-terminal linked as ports/COM1, so that
// Kestrov (or anything that opens a serial port) can be tried without a meter.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <getopt.h>
#include <optional>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

#include "tools/sim/port_link.h"
#include "tools/sim/readings.h"

namespace {

using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

// The handler may only do what is safe at any moment, and writing this type is. Zero means keep
// running; signal numbers are positive, so any caught signal ends the loops that test it.
volatile std::sig_atomic_t stopSignal = 0;

void OnSignal(int signal)
{
    stopSignal = signal;
}

// A negative count or seconds means no limit, while 0 is a real limit: --count 0 ends without
// sending anything. A baud of 0 means that line speed does not pace the stream.
struct Options {
    std::string dir = "ports";
    std::string name = "COM1";
    double rate = 4.0;
    bool rateGiven = false;
    long baud = 0;
    bool fast = false;
    std::string sequence;
    bool once = false;
    bool hold = false;
    long long count = -1;
    double seconds = -1;
    ReadingOptions readings;
};

const char* kUsage =
    "Usage: kestrov-sim [options]\n"
    "Plays the voltage/current meter on a pseudo-terminal linked as DIR/NAME (ports/COM1), streaming\n"
    "readings such as 12,03V1,250A, until interrupted.\n"
    "\n"
    "  --dir DIR          folder of the port link (default ports; made if missing)\n"
    "  --name NAME        port link name (default COM1)\n"
    "  --rate N           readings per second (default 4; with --baud, only when given)\n"
    "  --baud N           pace bytes to that line speed, 10 bits per byte\n"
    "  --fast             send as fast as the reader takes them (benchmarks)\n"
    "  --point            decimal point instead of comma\n"
    "  --newline          a line feed after each reading\n"
    "  --error-rate F     share of malformed readings, 0 to 1 (default 0)\n"
    "  --seed N           seed of the generated readings (default 1)\n"
    "  --sequence FILE    send the file's bytes exactly, over and over, instead of generated readings;\n"
    "                     a line \"#pause 2.5\" in it is 2.5 s of silence instead\n"
    "  --once             send the sequence once, then finish\n"
    "  --count N          finish after N readings\n"
    "  --seconds N        finish after N seconds (with --count, at whichever comes first)\n"
    "  --hold             when finished, keep the line up until interrupted instead of exiting\n"
    "  --help             this text\n"
    "  --version          the version\n"
    "\n"
    "While no program holds the port, readings nobody takes are dropped, as on a real line\n"
    "(not with --fast or --once, which wait for the reader). Ctrl-C removes the link. At the end,\n"
    "the number of readings written whole to the line is printed (kestrov-sim: N readings sent).\n";

// Accepts the text only if all of it is a number within the limits, both included: "4x" fails on
// the leftover character, an empty text because nothing was read.
double ParseNumber(const char* text, const char* option, double low, double high)
{
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text, &end);
    // Written as a negated range test so that "nan", which strtod accepts, is refused: every
    // comparison with it is false.
    if (errno != 0 || end == text || *end != '\0' || !(value >= low && value <= high)) {
        std::ostringstream message;
        message << option << " needs a number from " << low << " to " << high << ", not '" << text << "'";
        throw std::runtime_error(message.str());
    }
    return value;
}

Options ParseOptions(int argc, char** argv)
{
    // The codes run from 1 to 16, clear of the -1 that ends getopt's loop and of the '?' it
    // returns for an error.
    enum { kDir = 1, kName, kRate, kBaud, kFast, kPoint, kNewline, kErrorRate, kSeed, kSequence, kOnce, kCount, kSeconds,
           kHold, kHelp, kVersion };
    static const option longOptions[] = {
        {"dir", required_argument, nullptr, kDir},           {"name", required_argument, nullptr, kName},
        {"rate", required_argument, nullptr, kRate},         {"baud", required_argument, nullptr, kBaud},
        {"fast", no_argument, nullptr, kFast},               {"point", no_argument, nullptr, kPoint},
        {"newline", no_argument, nullptr, kNewline},         {"error-rate", required_argument, nullptr, kErrorRate},
        {"seed", required_argument, nullptr, kSeed},         {"sequence", required_argument, nullptr, kSequence},
        {"once", no_argument, nullptr, kOnce},               {"count", required_argument, nullptr, kCount},
        {"seconds", required_argument, nullptr, kSeconds},   {"hold", no_argument, nullptr, kHold},
        {"help", no_argument, nullptr, kHelp},               {"version", no_argument, nullptr, kVersion},
        {nullptr, 0, nullptr, 0}};
    Options o;
    int c = 0;
    opterr = 0;
    while ((c = getopt_long(argc, argv, "", longOptions, nullptr)) != -1) {
        switch (c) {
        case kDir: o.dir = optarg; break;
        case kName: o.name = optarg; break;
        case kRate: o.rate = ParseNumber(optarg, "--rate", 0.01, 1e6); o.rateGiven = true; break;
        case kBaud: o.baud = static_cast<long>(ParseNumber(optarg, "--baud", 50, 4e6)); break;
        case kFast: o.fast = true; break;
        case kPoint: o.readings.point = true; break;
        case kNewline: o.readings.newline = true; break;
        case kErrorRate: o.readings.errorRate = ParseNumber(optarg, "--error-rate", 0, 1); break;
        case kSeed: o.readings.seed = static_cast<std::uint32_t>(ParseNumber(optarg, "--seed", 0, 4294967295.0)); break;
        case kSequence: o.sequence = optarg; break;
        case kOnce: o.once = true; break;
        // Up to 9e15 a double holds every whole number exactly, so the count survives the
        // conversion.
        case kCount: o.count = static_cast<long long>(ParseNumber(optarg, "--count", 0, 9e15)); break;
        case kSeconds: o.seconds = ParseNumber(optarg, "--seconds", 0, 1e9); break;
        case kHold: o.hold = true; break;
        case kHelp: std::fputs(kUsage, stdout); std::exit(0);
        case kVersion: std::puts("kestrov-sim " KESTROV_VERSION); std::exit(0);
        default:
            throw std::runtime_error(std::string("unknown option ") + argv[optind - 1] + " (see --help)");
        }
    }
    if (optind < argc) throw std::runtime_error(std::string("unexpected argument ") + argv[optind] + " (see --help)");
    if (o.once && o.sequence.empty()) throw std::runtime_error("--once needs --sequence FILE");
    // --fast sends without any pacing, so a speed given next to it would have no effect.
    if (o.fast && (o.baud > 0 || o.rateGiven)) throw std::runtime_error("--fast does not go with --baud or --rate");
    o.readings.rate = o.fast ? 4.0 : o.rate;
    return o;
}

std::string ReadFileBytes(const std::string& path)
{
    // Binary, so that the bytes reach ParseSequence exactly as they stand in the file.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open the sequence file " + path);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The readings to send, one after the other; empty when there are no more.
class Source {
public:
    // Keeps a reference to the options, which must outlive the source. With a sequence file
    // pieces_ is never empty after construction, and Next relies on that to tell the two modes
    // apart.
    explicit Source(const Options& o) : options_(o), supply_(o.readings)
    {
        if (!o.sequence.empty()) {
            pieces_ = ParseSequence(ReadFileBytes(o.sequence));
            if (pieces_.empty()) throw std::runtime_error("the sequence file " + o.sequence + " is empty");
        }
    }

    // The next reading, or a silence (empty bytes, a pause).
    std::optional<SequenceStep> Next()
    {
        // Only readings count towards the limit, not silences. Once the end is reached, further
        // calls keep returning nothing, which Stream's batch loop depends on.
        if (options_.count >= 0 && sent_ >= options_.count) return std::nullopt;
        SequenceStep step;
        if (pieces_.empty()) {
            step.bytes = supply_.Next();
        } else {
            // At the end of the file, either stop for --once or start again: with three pieces,
            // next_ goes 0, 1, 2 and back to 0.
            if (next_ == pieces_.size()) {
                if (options_.once) return std::nullopt;
                next_ = 0;
            }
            step = pieces_[next_++];
            // Returns before sent_ is raised, so a silence does not use up --count.
            if (step.pauseSeconds > 0) return step;
        }
        ++sent_;
        return step;
    }

private:
    const Options& options_;
    SupplyReadings supply_;
    std::vector<SequenceStep> pieces_;
    std::size_t next_ = 0;
    long long sent_ = 0;
};

// Converts a wait for poll. Rounding up turns 0.4 ms into 1 rather than 0, which would make the
// caller spin. A time already past becomes 0, since a negative value would make poll wait without
// end. The cap of a second makes callers come back to look at stopSignal, even if the signal came
// just before poll began.
int Milliseconds(Clock::duration d)
{
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(d).count();
    return static_cast<int>(std::clamp<long long>(ms, 0, 1000));
}

// Waits until the master can take bytes, the time comes, or a signal arrives.
void WaitForLine(const PortLink& port, short events, Clock::time_point until)
{
    // POLLIN is added whatever the caller waits for, so that what the reader sends is taken off
    // the line and thrown away. An early return is therefore normal, and callers check their own
    // condition again.
    pollfd fd{port.Master(), static_cast<short>(events | POLLIN), 0};
    if (::poll(&fd, 1, Milliseconds(until - Clock::now())) > 0 && (fd.revents & POLLIN)) port.DiscardInput();
}

// Sends the stream; returns true when it came to its end, false when interrupted. Counts the
// readings written whole to the line into sent.
bool Stream(const Options& o, const PortLink& port, long long& sent)
{
    // One buffer is in flight at a time: pending holds it and offset says how much the line has
    // taken. New readings are fetched only when the buffer is fully written, and pacing, pauses
    // and limits are decided at that point.
    Source source(o);
    // --fast and --once promise every byte to the reader, so they never discard what is still
    // unread.
    const bool dropsStale = !o.fast && !o.once;
    // The default rate of 4 gives 0.25 s between readings. With --baud alone the gap is zero and
    // the byte time sets the pace.
    const double readingGap = (!o.fast && (o.baud == 0 || o.rateGiven)) ? 1.0 / o.rate : 0.0;
    // At 9600 baud a byte takes about 1.04 ms, so the 12 bytes of 12,03V1,250A take 12.5 ms.
    const double byteTime = o.baud > 0 ? 10.0 / static_cast<double>(o.baud) : 0.0;
    constexpr std::size_t kFastBatch = 64 * 1024;
    const std::optional<Clock::time_point> end =
        o.seconds >= 0 ? std::optional(Clock::now() + std::chrono::duration_cast<Clock::duration>(Seconds(o.seconds)))
                       : std::nullopt;

    std::string pending;
    std::vector<std::size_t> readingEnds;  // where each reading of pending ends
    std::size_t offset = 0;
    Clock::time_point due = Clock::now();
    bool finished = false;
    while (!stopSignal) {
        if (offset == pending.size()) {
            // Every reading in a fully written buffer has gone out whole. The list is then
            // cleared, so the final count below cannot add them again.
            sent += static_cast<long long>(readingEnds.size());
            pending.clear();
            readingEnds.clear();
            offset = 0;
            // The time limit is looked at only between buffers, so it never cuts a reading in two.
            if (end && Clock::now() >= *end) {
                finished = true;
                break;
            }
            if (o.fast) {
                while (pending.size() < kFastBatch) {
                    std::optional<SequenceStep> step = source.Next();
                    // What the batch holds so far is still sent; the next round then finds the
                    // source empty and finishes.
                    if (!step) break;
                    if (step->bytes.empty()) continue;  // as fast as taken: no silence
                    pending += step->bytes;
                    readingEnds.push_back(pending.size());
                }
            } else {
                const Clock::time_point now = Clock::now();
                if (now < due) {
                    // Wakes at the end time if that comes before the next reading is due, so
                    // --seconds is not overrun by a long gap or pause.
                    WaitForLine(port, 0, end ? std::min(due, *end) : due);
                    continue;
                }
                std::optional<SequenceStep> step = source.Next();
                // Catch up after a stall without a burst.
                if (now - due > std::chrono::seconds(1)) due = now;
                // A silence only moves the due time; the wait itself happens at the top of the
                // loop, where signals and the time limit are still noticed.
                if (step && step->pauseSeconds > 0) {
                    due = std::max(due, now) + std::chrono::duration_cast<Clock::duration>(Seconds(step->pauseSeconds));
                    continue;
                }
                if (step) {
                    pending = std::move(step->bytes);
                    readingEnds.push_back(pending.size());
                }
                // The slower of the two paces wins. With 12 bytes and --rate 4, 9600 baud needs
                // 0.0125 s and the gap is 0.25 s; 300 baud needs 0.4 s and the gap is 0.4 s.
                const double gap = std::max(readingGap, byteTime * static_cast<double>(pending.size()));
                // Counted from the previous due time rather than from now, so small delays do not
                // add up and the average rate holds.
                due += std::chrono::duration_cast<Clock::duration>(Seconds(gap));
            }
            // Waits and silences have already gone back to the top, so an empty buffer here means
            // that the source has ended.
            if (pending.empty()) {
                finished = true;
                break;
            }
            // Done just before a fresh reading is written, so that a program opening the port
            // later does not start with a backlog of old ones. Dropped readings stay in the count,
            // as they were written whole.
            if (dropsStale && !port.ReaderHolds() && port.Unread() > 0) port.DropUnread();
        }
        // The line may take only part of the buffer; offset remembers where to go on.
        const ssize_t written = ::write(port.Master(), pending.data() + offset, pending.size() - offset);
        if (written > 0) {
            offset += static_cast<std::size_t>(written);
        } else if (written < 0 && errno != EAGAIN && errno != EINTR) {
            throw std::runtime_error(std::string("cannot write to the pseudo-terminal: ") + std::strerror(errno));
        } else {
            // The line is full or a signal came in. The short limit brings the loop back to test
            // stopSignal even if no room appears.
            WaitForLine(port, POLLOUT, Clock::now() + std::chrono::milliseconds(200));
        }
    }
    // Matters when a signal stops the loop with a buffer in hand: with readings ending at 12, 24
    // and 36 and 30 bytes written, two are added. After a normal end the list is empty and nothing
    // is added.
    sent += std::count_if(readingEnds.begin(), readingEnds.end(), [&](std::size_t e) { return e <= offset; });
    return finished;
}

// Gives the reader the time to take the last bytes: the line is hung up when the simulator ends.
void Drain(const PortLink& port)
{
    // Bytes reach the other side's queue a little after they are written, so an empty queue only
    // counts while a reader holds the line, and for a while (a busy machine delays the hand-over).
    // The deadline only matters when the reader stops reading: a loaded machine may keep a reader
    // that is still taking the last few KiB away for seconds.
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(15);
    int quiet = 0;
    while (!stopSignal && quiet < 10 && Clock::now() < deadline) {
        // Ten checks in a row must find the queue empty with a reader present, about 100 ms at 10
        // ms each. A single miss starts the count again.
        quiet = (port.ReaderHolds() && port.Unread() == 0) ? quiet + 1 : 0;
        WaitForLine(port, 0, Clock::now() + std::chrono::milliseconds(10));
    }
}

void InstallSignals()
{
    // The flags stay zero, so without SA_RESTART a blocked write returns with EINTR and the loop
    // can see stopSignal.
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &action, nullptr);
    // Writing to a closed pipe then returns an error instead of killing the process before it has
    // removed the link.
    std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace

int main(int argc, char** argv)
{
    try {
        const Options options = ParseOptions(argc, argv);
        // Installed before the link is made, so that an early Ctrl-C ends in the orderly shutdown
        // below.
        InstallSignals();
        PortLink port(options.dir, options.name);
        std::printf("kestrov-sim: %s -> %s\n", port.LinkPath().c_str(), port.DevicePath().c_str());
        // Output to a pipe is buffered, so without the flush a script waiting for this line would
        // not see it while the stream runs.
        std::fflush(stdout);
        long long sent = 0;
        const bool finished = Stream(options, port, sent);
        // After an interruption there is neither holding nor draining: the user wants the program
        // gone.
        if (finished) {
            // Holding still goes through WaitForLine, so input from the reader keeps being
            // discarded until a signal comes.
            if (options.hold) {
                while (!stopSignal) WaitForLine(port, 0, Clock::now() + std::chrono::seconds(1));
            } else {
                Drain(port);
            }
        }
        // Taken away before the final line is printed, so the link has been dealt with by the time
        // the count appears.
        port.RemoveLink();
        std::printf("kestrov-sim: %lld readings sent\n", sent);
        // An interruption is an ordinary way to end and also gives status 0; only an exception
        // gives 1.
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kestrov-sim: %s\n", e.what());
        return 1;
    }
}
