#include "alarms/run_alarms.h"

#include <utility>

#include "record/row_format.h"

namespace {

// Notices kept for the main loop at most: a rule that flaps on a noisy line says no more than this
// between two looks (some 250 ms), and how many more there were; the events file has every one.
constexpr std::size_t MaxNotices = 4;

}  // namespace

std::string AlarmEventText(const AlarmEvent& event)
{
    std::string text = event.ruleText;
    if (event.value) {
        text += " at ";
        AppendNumber(text, *event.value);
        text += ' ';
        text += QuantityUnit(event.quantity);
    }
    return text;
}

RunAlarms::RunAlarms(std::vector<AlarmRule> rules, std::chrono::steady_clock::time_point start)
    : evaluator_(std::move(rules), start)
{
    evaluator_.AddListener(*this);
}

RunAlarms::~RunAlarms() = default;

void RunAlarms::WriteEvents(OutputFile file, const std::string& name, std::chrono::steady_clock::time_point start)
{
    // Handed the events by AlarmHappened, which leaves out what comes after a stop.
    events_ = std::make_unique<EventsFile>(std::move(file), name, start);
}

void RunAlarms::RunProgram(const std::string& path, posix::FileDescriptor output)
{
    program_ = std::make_unique<ProgramAction>(path, std::move(output));
    evaluator_.AddListener(*program_);
}

void RunAlarms::Tick(std::chrono::steady_clock::time_point now, std::chrono::system_clock::time_point wall)
{
    evaluator_.Tick(now, wall);
}

void RunAlarms::Announce(AlarmEventKind kind, std::chrono::steady_clock::time_point when,
                         std::chrono::system_clock::time_point wall)
{
    AlarmEvent event;
    event.kind = kind;
    event.when = when;
    event.wall = wall;
    evaluator_.Announce(event);
}

void RunAlarms::AlarmHappened(const AlarmEvent& event)
{
    // A stop ends the recording: of what the rules see until its owner has closed it, only the
    // recording's end belongs in its events file.
    if (events_ && (!stopped_ || event.kind == AlarmEventKind::RecordingStopped)) events_->AlarmHappened(event);
    if (event.kind == AlarmEventKind::Stop) stopped_ = true;
    std::string notice;
    switch (event.kind) {
    case AlarmEventKind::AlarmOn: notice = "alarm on: " + AlarmEventText(event); break;
    case AlarmEventKind::AlarmOff: notice = "alarm off: " + AlarmEventText(event); break;
    case AlarmEventKind::Stop: notice = "the run ends: stopped by the rule " + AlarmEventText(event); break;
    default: return;  // the meter's and the recording's events are said by the main loop
    }
    if (event.kind == AlarmEventKind::Stop && onStop_) onStop_();
    if (publish_) publish_(EventName(event.kind), AlarmEventText(event));
    std::lock_guard guard(lock_);
    if (event.kind == AlarmEventKind::Stop) stop_ = event;
    if (notices_.size() < MaxNotices || event.kind == AlarmEventKind::Stop) notices_.push_back(std::move(notice));
    else ++unsaid_;
}

std::vector<std::string> RunAlarms::TakeNotices()
{
    std::vector<std::string> notices;
    {
        std::lock_guard guard(lock_);
        notices.assign(std::make_move_iterator(notices_.begin()), std::make_move_iterator(notices_.end()));
        notices_.clear();
        if (unsaid_ > 0) {
            notices.push_back(std::to_string(unsaid_) + " more alarm events" +
                              (events_ ? " (the events file has them all)." : "."));
            unsaid_ = 0;
        }
    }
    if (events_) {
        if (auto failure = events_->TakeFailure()) {
            eventsFailure_ = *failure;
            notices.push_back(*failure + "; the recording goes on.");
        }
    }
    if (program_) {
        if (auto failure = program_->TakeFailure()) notices.push_back(std::move(*failure));
        for (std::string& notice : program_->TakeNotices()) notices.push_back(std::move(notice));
    }
    return notices;
}

std::optional<AlarmEvent> RunAlarms::Stop() const
{
    std::lock_guard guard(lock_);
    return stop_;
}

void RunAlarms::HandEventsTo(RunAlarms& next, std::chrono::steady_clock::time_point when,
                             std::chrono::system_clock::time_point wall)
{
    if (!events_) return;
    AlarmEvent changed;
    changed.kind = AlarmEventKind::RulesChanged;
    for (const AlarmRule& rule : next.Rules()) changed.ruleText += (changed.ruleText.empty() ? "" : "; ") + rule.Text();
    changed.when = when;
    changed.wall = wall;
    events_->AlarmHappened(changed);
    next.events_ = std::move(events_);
    next.eventsFailure_ = std::move(eventsFailure_);
}

std::string RunAlarms::Finish()
{
    if (!events_) return {};
    events_->Stop();
    if (auto failure = events_->TakeFailure()) eventsFailure_ = *failure;
    return eventsFailure_;
}
