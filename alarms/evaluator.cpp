/*
 * Runs each reading through the rules and turns changes of their state into events for the
 * listeners. TakeReading updates the running totals first, then Check moves each rule between
 * idle, holding and on; Fire and Emit send the result out. Rules that wait for silence are
 * switched on by Tick and off by the next reading. One mutex covers the totals, the rule states
 * and the listener calls, which is what keeps events in order across threads. rules_, texts_ and
 * states_ run in parallel and share one index.
 */
#include "alarms/evaluator.h"

#include <algorithm>


namespace {

// The limits themselves count as inside the range: a value equal to low is neither Below nor
// Outside, but is Inside. NoData is false here because no value can show silence; Tick decides
// that from the clock.
bool Holds(const AlarmRule& rule, double value)
{
    switch (rule.condition) {
    case Condition::Below: return value < rule.low;
    case Condition::Above: return value > rule.high;
    case Condition::Outside: return value < rule.low || value > rule.high;
    case Condition::Inside: return value >= rule.low && value <= rule.high;
    case Condition::NoData: return false;
    }
    return false;
}

// An alarm that is on goes off only once the value is back past the limit by the hysteresis.
bool Cleared(const AlarmRule& rule, double value)
{
    // With low 10.5 and hysteresis 0.2, a Below alarm goes on under 10.5 and off only from 10.7,
    // so a value wavering around 10.5 does not switch it repeatedly. Outside must be back past
    // both limits, while Inside may leave by either side. A hysteresis of 0 makes this the plain
    // opposite of the condition.
    const double h = rule.hysteresis;
    switch (rule.condition) {
    case Condition::Below: return value >= rule.low + h;
    case Condition::Above: return value <= rule.high - h;
    case Condition::Outside: return value >= rule.low + h && value <= rule.high - h;
    case Condition::Inside: return value < rule.low - h || value > rule.high + h;
    case Condition::NoData: return true;
    }
    return true;
}

}  // namespace

std::string_view EventName(AlarmEventKind kind)
{
    switch (kind) {
    case AlarmEventKind::AlarmOn: return "alarm_on";
    case AlarmEventKind::AlarmOff: return "alarm_off";
    case AlarmEventKind::Stop: return "stop";
    case AlarmEventKind::MeterLost: return "meter_lost";
    case AlarmEventKind::MeterBack: return "meter_back";
    case AlarmEventKind::RecordingStarted: return "recording_started";
    case AlarmEventKind::RecordingStopped: return "recording_stopped";
    case AlarmEventKind::RulesChanged: return "rules_changed";
    }
    return "";
}

// Members are initialised in the order they are declared, so rules_ already holds the moved-in
// rules when states_ takes its size from it. Changing the order in the class would break this. The
// rule texts are built once here and copied into each event.
AlarmEvaluator::AlarmEvaluator(std::vector<AlarmRule> rules, std::chrono::steady_clock::time_point start)
    : rules_(std::move(rules)), states_(rules_.size()), lastReading_(start)
{
    for (const AlarmRule& rule : rules_) texts_.push_back(rule.Text());
}

void AlarmEvaluator::AddListener(AlarmListener& listener)
{
    std::lock_guard guard(lock_);
    // Adding the same listener twice has no effect, so it gets each event once. Only the pointer
    // is kept.
    if (std::find(listeners_.begin(), listeners_.end(), &listener) == listeners_.end())
        listeners_.push_back(&listener);
}

std::optional<double> AlarmEvaluator::ValueOf(Quantity quantity, const TimedReading& reading) const
{
    switch (quantity) {
    case Quantity::Voltage: return reading.volts;
    case Quantity::Current: return reading.amperes;
    case Quantity::Power: return reading.watts;
    case Quantity::Resistance: return reading.ohms;
    // Charge and energy come from the running totals, not from the reading, so the totals must be
    // updated before this is called.
    case Quantity::Charge: return totals_.ampereHours;
    case Quantity::Energy: return totals_.wattHours;
    case Quantity::NoData: return std::nullopt;
    }
    return std::nullopt;
}

void AlarmEvaluator::TakeReading(const TimedReading& reading)
{
    std::lock_guard guard(lock_);
    // Set before the check for numbers: a reading without numbers still shows that the meter is
    // talking and restarts the wait of the nodata rules.
    lastReading_ = reading.received;
    // The totals first, as the recording's row for this reading includes it.
    if (reading.HasNumbers()) {
        // HasNumbers is what permits dereferencing volts and amperes in this block.
        const double volts = *reading.volts;
        total_.Add(reading);
        totals_.ampereHours = total_.AmpereHours();
        totals_.wattHours = total_.WattHours();
        ++totals_.readings;
        totals_.voltSum += volts;
        totals_.ampereSum += *reading.amperes;
        totals_.minVolts = totals_.minVolts ? std::min(*totals_.minVolts, volts) : volts;
        totals_.last = reading.received;
        totals_.lastWall = reading.wall;
    }
    for (std::size_t i = 0; i < rules_.size(); ++i) {
        // One reading of whatever kind ends the silence, so an active nodata alarm goes off here
        // without a value or a hysteresis check.
        if (rules_[i].condition == Condition::NoData) {
            if (states_[i].on) {
                states_[i].on = false;
                states_[i].heldSince.reset();
                Emit(AlarmEventKind::AlarmOff, i, std::nullopt, reading.received, reading.wall);
            }
            continue;
        }
        // A reading the quantity cannot be taken from (a resistance at zero current) changes nothing.
        if (const auto value = ValueOf(rules_[i].quantity, reading)) Check(i, *value, reading);
    }
}

void AlarmEvaluator::Check(std::size_t index, double value, const TimedReading& reading)
{
    const AlarmRule& rule = rules_[index];
    RuleState& state = states_[index];
    // Stored before the early returns, so that ActiveAlarms shows the latest value while an alarm
    // stays on, not the one that set it off.
    state.value = value;
    if (state.on) {
        if (Cleared(rule, value)) {
            state.on = false;
            state.heldSince.reset();
            Emit(AlarmEventKind::AlarmOff, index, value, reading.received, reading.wall);
        }
        return;
    }
    if (!Holds(rule, value)) {
        state.heldSince.reset();
        return;
    }
    // Only the first reading of a hold sets the start and the snapshot. totals_ already includes
    // that reading, and a later Stop reports these figures, without what flowed during the hold.
    if (!state.heldSince) {
        state.heldSince = reading.received;
        state.atHoldStart = totals_;
    }
    // With a hold of 5 s and readings at 10.0, 12.5 and 15.0 s below the limit, the rule fires at
    // 15.0. One reading back within the limit restarts the count. A hold of 0 fires on the first
    // matching reading.
    if (reading.received - *state.heldSince >= rule.hold) Fire(index, value, reading.received, reading.wall);
}

void AlarmEvaluator::Fire(std::size_t index, std::optional<double> value, std::chrono::steady_clock::time_point when,
                          std::chrono::system_clock::time_point wall)
{
    states_[index].on = true;
    Emit(AlarmEventKind::AlarmOn, index, value, when, wall);
    // stopped_ is never cleared, so an evaluator sends at most one Stop. Stop rules that fire
    // later still give their AlarmOn, which comes before the Stop.
    if (rules_[index].stop && !stopped_) {
        stopped_ = true;
        Emit(AlarmEventKind::Stop, index, value, when, wall);
    }
}

void AlarmEvaluator::LineChanged(LineChange change, std::chrono::steady_clock::time_point when,
                                 std::chrono::system_clock::time_point wall)
{
    std::lock_guard guard(lock_);
    // A condition must hold over readings: a hold under way does not go on across a lost line.
    if (change == LineChange::Lost) {
        // Only holds are dropped: an alarm that is on stays on until a reading clears it. Nodata
        // rules are left out, as a lost line is part of the silence they measure.
        for (std::size_t i = 0; i < rules_.size(); ++i)
            if (rules_[i].condition != Condition::NoData) states_[i].heldSince.reset();
    }
    AlarmEvent event;
    event.kind = change == LineChange::Lost ? AlarmEventKind::MeterLost : AlarmEventKind::MeterBack;
    event.when = when;
    event.wall = wall;
    for (AlarmListener* listener : listeners_) listener->AlarmHappened(event);
}

void AlarmEvaluator::Tick(std::chrono::steady_clock::time_point now, std::chrono::system_clock::time_point wall)
{
    std::lock_guard guard(lock_);
    for (std::size_t i = 0; i < rules_.size(); ++i) {
        RuleState& state = states_[i];
        // A nodata rule that is on is skipped, so one silence fires it once, until TakeReading
        // switches it off.
        if (rules_[i].condition != Condition::NoData || state.on) continue;
        if (now - lastReading_ >= rules_[i].hold) {
            // The condition began with the last reading, and totals_ has not changed since, so the
            // current totals are the right snapshot.
            state.heldSince = lastReading_;
            state.atHoldStart = totals_;
            Fire(i, std::nullopt, now, wall);
        }
    }
}

void AlarmEvaluator::Announce(const AlarmEvent& event)
{
    std::lock_guard guard(lock_);
    // Taking the lock here places the caller's event in one order with those found by TakeReading
    // and Tick.
    for (AlarmListener* listener : listeners_) listener->AlarmHappened(event);
}

// The caller must hold lock_ already; std::mutex is not recursive, so locking again here would not
// work.
void AlarmEvaluator::Emit(AlarmEventKind kind, std::size_t index, std::optional<double> value,
                          std::chrono::steady_clock::time_point when, std::chrono::system_clock::time_point wall)
{
    AlarmEvent event;
    event.kind = kind;
    event.rule = index;
    event.ruleText = texts_[index];
    event.quantity = rules_[index].quantity;
    event.value = value;
    event.when = when;
    event.wall = wall;
    // Only a Stop carries figures; in other events totals stays at its zero defaults.
    if (kind == AlarmEventKind::Stop) event.totals = states_[index].atHoldStart;
    for (AlarmListener* listener : listeners_) listener->AlarmHappened(event);
}

std::vector<AlarmEvaluator::ActiveAlarm> AlarmEvaluator::ActiveAlarms() const
{
    std::lock_guard guard(lock_);
    std::vector<ActiveAlarm> active;
    for (std::size_t i = 0; i < rules_.size(); ++i) {
        if (!states_[i].on) continue;
        // A nodata alarm has no value to show, so it is listed with an empty one.
        const bool valued = rules_[i].condition != Condition::NoData;
        active.push_back({i, texts_[i], rules_[i].quantity, valued ? states_[i].value : std::nullopt});
    }
    return active;
}

RunTotals AlarmEvaluator::Totals() const
{
    std::lock_guard guard(lock_);
    return totals_;
}
