#include "alarms/program_action.h"

#include <utility>
#include <vector>

#include "platform/posix/spawn.h"
#include "platform/posix/thread_name.h"
#include "platform/win32/output_file.h"
#include "record/row_format.h"

ProgramAction::ProgramAction(std::string path) : path_(std::move(path))
{
    thread_ = std::thread([this] {
        posix::NameThisThread("alarm-program");
        Loop();
    });
}

ProgramAction::~ProgramAction()
{
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void ProgramAction::AlarmHappened(const AlarmEvent& event)
{
    if (event.kind != AlarmEventKind::AlarmOn && event.kind != AlarmEventKind::AlarmOff) return;
    {
        std::lock_guard guard(lock_);
        slots_[event.rule].waiting = event;
        news_ = true;
    }
    wake_.notify_one();
}

std::optional<std::string> ProgramAction::TakeFailure()
{
    std::lock_guard guard(lock_);
    return std::exchange(failure_, std::nullopt);
}

std::size_t ProgramAction::Started() const
{
    std::lock_guard guard(lock_);
    return started_;
}

void ProgramAction::Loop()
{
    // The lock is never held while a program starts or is collected: the reading side only waits
    // for a queue to take its alarm.
    std::unique_lock guard(lock_);
    while (!stopping_) {
        std::vector<std::pair<std::size_t, int>> running;
        for (const auto& [rule, slot] : slots_)
            if (slot.pid > 0) running.emplace_back(rule, slot.pid);
        guard.unlock();
        std::vector<std::size_t> ended;
        for (const auto& [rule, pid] : running)
            if (posix::ProgramEnded(pid)) ended.push_back(rule);
        guard.lock();
        for (const std::size_t rule : ended) slots_[rule].pid = 0;

        std::vector<std::pair<std::size_t, AlarmEvent>> starting;
        for (auto& [rule, slot] : slots_) {
            if (slot.pid != 0 || !slot.waiting) continue;
            starting.emplace_back(rule, std::move(*slot.waiting));
            slot.waiting.reset();
            slot.pid = -1;  // starting
        }
        news_ = false;
        guard.unlock();
        std::vector<std::pair<std::size_t, int>> started;
        std::optional<std::string> failure;
        for (const auto& [rule, event] : starting) {
            int pid = 0;
            if (const int error = Start(event, pid); error != 0 && !failure)
                failure = "cannot run " + path_ + ": " + ErrorText(error);
            started.emplace_back(rule, pid);
        }
        guard.lock();
        bool anyRunning = false;
        for (const auto& [rule, pid] : started) {
            slots_[rule].pid = pid;
            started_ += pid > 0;
        }
        if (failure && !failure_) failure_ = std::move(failure);
        for (const auto& [rule, slot] : slots_) anyRunning = anyRunning || slot.pid > 0;

        const auto woken = [this] { return stopping_ || news_; };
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
    if (event.value) AppendNumber(value, *event.value);
    const std::vector<std::pair<std::string, std::string>> variables = {
        {"KESTROV_RULE", event.ruleText},
        {"KESTROV_QUANTITY", std::string(QuantityName(event.quantity))},
        {"KESTROV_VALUE", value},
        {"KESTROV_STATE", event.kind == AlarmEventKind::AlarmOn ? "on" : "off"},
        {"KESTROV_TIME", IsoLocalTime(event.wall)},
    };
    return posix::StartProgram(path_, variables, pid);
}
