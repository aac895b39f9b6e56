/*
 * Runs a program for each alarm that goes on or off, from a worker thread that starts, times and
 * collects the processes. AlarmHappened puts the event in its rule's slot and wakes the worker;
 * each pass of Loop looks at the running programs, frees the slots of ended ones, starts what is
 * queued and sleeps. The slots, notices and counters are shared under lock_, which Loop releases
 * around the process calls. Failures and notices pile up until the owner takes them.
 */
#include "alarms/program_action.h"

#include <csignal>
#include <utility>

#include "platform/posix/spawn.h"
#include "platform/posix/thread_name.h"
#include "platform/posix/output_file.h"
#include "record/row_format.h"

namespace {

// "60 s", "1.5 s", "250 ms"
std::string DurationText(std::chrono::milliseconds duration)
{
    if (duration.count() < 1000) return std::to_string(duration.count()) + " ms";
    std::string text;
    AppendNumber(text, static_cast<double>(duration.count()) / 1000);
    return text + " s";
}

}  // namespace

ProgramAction::ProgramAction(std::string path, posix::FileDescriptor output, std::chrono::milliseconds runLimit,
                             std::chrono::milliseconds endGrace)
    : path_(std::move(path)), output_(std::move(output)), runLimit_(runLimit), endGrace_(endGrace)
{
    // The thread is started in the body, when the other members are constructed, because Loop uses
    // the lock, the slots and the limits at once.
    thread_ = std::thread([this] {
        posix::NameThisThread("alarm-program");
        Loop();
    });
}

ProgramAction::~ProgramAction()
{
    {
        std::lock_guard guard(lock_);
        // Set under the lock so that the worker cannot check its wait condition, miss the change
        // and then sleep through the notification. The join waits for the current pass to finish,
        // not for the programs.
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void ProgramAction::AlarmHappened(const AlarmEvent& event)
{
    // Stop, meter and recording events start no program.
    if (event.kind != AlarmEventKind::AlarmOn && event.kind != AlarmEventKind::AlarmOff) return;
    {
        std::lock_guard guard(lock_);
        Slot& slot = slots_[event.rule];
        // If on, off and on arrive before the worker wakes, the first on is due, the off waits,
        // and the second on replaces the off. The due event is never overwritten. A pid of -1 also
        // counts as busy, so an alarm that comes during a start waits.
        if (slot.pid == 0 && !slot.due) {
            slot.due = event;
        } else {
            if (slot.pid != 0 && !slot.busySaid) {
                slot.busySaid = true;
                notices_.push_back("the alarm program " + path_ + " still runs from an earlier alarm of the rule " +
                                   slot.ruleText + ": the rule's latest alarm waits for it to end (at most " +
                                   LimitText() + ")");
            }
            slot.waiting = event;
        }
        news_ = true;
    }
    wake_.notify_one();
}

std::optional<std::string> ProgramAction::TakeFailure()
{
    std::lock_guard guard(lock_);
    return std::exchange(failure_, std::nullopt);
}

std::vector<std::string> ProgramAction::TakeNotices()
{
    std::lock_guard guard(lock_);
    return std::exchange(notices_, {});
}

std::size_t ProgramAction::Started() const
{
    std::lock_guard guard(lock_);
    return started_;
}

std::size_t ProgramAction::Tried() const
{
    std::lock_guard guard(lock_);
    return tried_;
}

std::string ProgramAction::LimitText() const { return DurationText(runLimit_); }

void ProgramAction::Loop()
{
    // The lock is never held while a program starts, is ended or is collected: the reading side
    // only waits for a queue to take its alarm.
    std::unique_lock guard(lock_);
    while (!stopping_) {
        // A copy of what the checks need, so they can run without the lock. Only this thread
        // changes pid and signalled, so the copies stay true while the lock is released.
        struct Running {
            std::size_t rule;
            int pid;
            std::chrono::steady_clock::time_point started;
            int signalled;
            bool ended = false;
        };
        std::vector<Running> running;
        for (const auto& [rule, slot] : slots_)
            if (slot.pid > 0) running.push_back({rule, slot.pid, slot.started, slot.signalled});
        guard.unlock();
        const auto now = std::chrono::steady_clock::now();
        for (Running& run : running) {
            // A program found to have ended is skipped before the time checks, so no signal goes
            // to a pid that may already belong to another process.
            if ((run.ended = posix::ProgramEnded(run.pid))) continue;
            // The signal goes to the run's process group: a script's own children end with it.
            if (run.signalled == 0 && now - run.started >= runLimit_) {
                // Both limits count from the start of the run: with the defaults, SIGTERM is sent
                // after 60 s and SIGKILL after 65 s. The else keeps both from being sent in one
                // pass, even when the worker wakes late.
                run.signalled = SIGTERM;
                posix::EndProgram(run.pid, SIGTERM);
            } else if (run.signalled == SIGTERM && now - run.started >= runLimit_ + endGrace_) {
                run.signalled = SIGKILL;
                posix::EndProgram(run.pid, SIGKILL);
            }
        }
        guard.lock();
        for (const Running& run : running) {
            Slot& slot = slots_[run.rule];
            if (run.ended) {
                // A run that ended by itself: the program works again, and a later hang or wait
                // is news worth saying.
                if (run.signalled == 0) {
                    // busySaid stays set while an alarm still waits, since that wait has already
                    // been reported.
                    slot.limitSaid = false;
                    if (!slot.waiting) slot.busySaid = false;
                }
                // The slot is freed before the starting list is built below, so a waiting alarm
                // can start in this same pass.
                slot.pid = 0;
                slot.signalled = 0;
                continue;
            }
            // The slot still holds the old signal while the copy holds the new one, so this is
            // true only in the pass that sent SIGTERM. It must come before the assignment below.
            if (run.signalled == SIGTERM && slot.signalled == 0 && !slot.limitSaid) {
                slot.limitSaid = true;
                notices_.push_back("the alarm program " + path_ + " ran for " + LimitText() + " on the rule " +
                                   slot.ruleText + " and is ended; a run may take at most " + LimitText());
            }
            slot.signalled = run.signalled;
        }

        std::vector<std::pair<std::size_t, AlarmEvent>> starting;
        for (auto& [rule, slot] : slots_) {
            // A reference, so that the reset empties whichever of the two was chosen. due goes
            // first, which keeps the on before the off. The reset is needed because an optional
            // that was moved from still has a value.
            std::optional<AlarmEvent>& next = slot.due ? slot.due : slot.waiting;
            if (slot.pid != 0 || !next) continue;
            starting.emplace_back(rule, std::move(*next));
            next.reset();
            // Reserves the slot while the lock is released: AlarmHappened sees a pid other than 0
            // and queues the event as waiting.
            slot.pid = -1;  // starting
            slot.ruleText = starting.back().second.ruleText;
        }
        // Cleared before the lock is released. An alarm that arrives during the starts sets it
        // again, and the wait at the end of the pass then returns at once.
        news_ = false;
        guard.unlock();
        std::vector<std::pair<std::size_t, int>> started;
        std::vector<std::string> failures;
        for (const auto& [rule, event] : starting) {
            int pid = 0;
            const int error = Start(event, pid);
            // One entry per attempt, empty when the start worked, because a success is what lets
            // the same cause be reported again.
            failures.push_back(error != 0 ? "cannot run " + path_ + ": " + ErrorText(error) : std::string());
            started.emplace_back(rule, pid);
        }
        // One time serves the whole batch, taken after the last start, so slow starts do not use
        // up the programs' time limit.
        const auto startedAt = std::chrono::steady_clock::now();
        guard.lock();
        for (const auto& [rule, pid] : started) {
            Slot& slot = slots_[rule];
            slot.pid = pid;
            slot.started = startedAt;
            // Adds 1 for a real pid and 0 otherwise; tried_ counts failed starts too.
            started_ += pid > 0;
        }
        tried_ += started.size();
        // A cause is said once: again only when it changes, or after the program started.
        for (std::string& failure : failures) {
            // Handled in the order of the starts: two failures in a row with the same cause are
            // reported once, but a success between them makes the second one news.
            if (failure.empty()) {
                failureSaid_.clear();
            } else if (failure != failureSaid_) {
                failureSaid_ = failure;
                if (!failure_) failure_ = std::move(failure);
            }
        }
        bool anyRunning = false;
        for (const auto& [rule, slot] : slots_) anyRunning = anyRunning || slot.pid > 0;

        const auto woken = [this] { return stopping_ || news_; };
        // The end of a program does not notify wake_, so while one runs the worker looks again
        // every 100 ms. With none running it sleeps until an alarm or the destructor wakes it.
        if (anyRunning) {
            wake_.wait_for(guard, CollectInterval, woken);
        } else {
            wake_.wait(guard, woken);
        }
    }
    // Collects what has ended; what still runs is left to run.
    for (const auto& [rule, slot] : slots_)
        if (slot.pid > 0) posix::ProgramEnded(slot.pid);
}

int ProgramAction::Start(const AlarmEvent& event, int& pid) const
{
    std::string value;
    // Left empty when the event has no value, so KESTROV_VALUE is still passed and a script can
    // tell a missing value from 0.
    if (event.value) AppendNumber(value, *event.value);
    const std::vector<std::pair<std::string, std::string>> variables = {
        {"KESTROV_RULE", event.ruleText},
        {"KESTROV_QUANTITY", std::string(QuantityName(event.quantity))},
        {"KESTROV_VALUE", value},
        {"KESTROV_STATE", event.kind == AlarmEventKind::AlarmOn ? "on" : "off"},
        {"KESTROV_TIME", IsoLocalTime(event.wall)},
    };
    return posix::StartProgram(path_, variables, output_ ? output_.get() : -1, pid);
}

std::string OpenProgramOutputFile(const std::string& path, posix::FileDescriptor& file)
{
    // A path that is not a regular file gets its own message; other errors are described by
    // ErrorText. An empty string means the file is open.
    const int error = posix::OpenProgramOutput(path, file);
    if (error == posix::NotAFile)
        return "cannot append the alarm program's output to " + path +
               ": it is not a regular file (a folder, a FIFO or a device)";
    if (error != 0) return "cannot open " + path + " for the alarm program's output: " + ErrorText(error);
    return {};
}
