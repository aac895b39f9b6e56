#pragma once
// The alarms: one subscriber of the reading pipeline that checks every rule against every
// reading and tells its listeners when an alarm goes on or off, when a stop rule fires, and when
// the meter's line is lost or back. `nodata` rules need a clock: the owner calls Tick about four
// times a second (kestrov-log's loop, the window's tick). Charge and energy are integrated as the
// recording integrates them, so a rule on them and a capacity test's figures match its rows.
//
// Threads: TakeReading and LineChanged from the pipeline's thread, Tick and the queries from the
// owning thread. Listeners are called with the evaluator's lock held, in the order the events
// happened, on whichever of those threads found them: they must return at once and must not call
// back into the evaluator.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "alarms/rule.h"
#include "record/integrator.h"
#include "record/pipeline.h"

enum class AlarmEventKind { AlarmOn, AlarmOff, Stop, MeterLost, MeterBack, RecordingStarted, RecordingStopped, RulesChanged };

// "alarm_on", "alarm_off", "stop", "meter_lost", "meter_back", "recording_started", "recording_stopped",
// "rules_changed".
std::string_view EventName(AlarmEventKind kind);

// What a run has taken in up to one reading: the capacity test's figures.
struct RunTotals {
    std::uint64_t readings = 0;
    double ampereHours = 0;
    double wattHours = 0;
    double voltSum = 0;
    double ampereSum = 0;
    std::optional<double> minVolts;
    std::chrono::steady_clock::time_point last{};           // the last reading counted
    std::chrono::system_clock::time_point lastWall{};

    double MeanVolts() const { return readings ? voltSum / static_cast<double>(readings) : 0; }
    double MeanAmperes() const { return readings ? ampereSum / static_cast<double>(readings) : 0; }
};

struct AlarmEvent {
    AlarmEventKind kind = AlarmEventKind::AlarmOn;
    std::size_t rule = 0;          // the rule's index (alarm and stop events)
    std::string ruleText;          // its canonical text; empty for the meter's and recording's events
    Quantity quantity = Quantity::NoData;
    std::optional<double> value;   // the quantity's value; none for nodata and the other events
    std::chrono::steady_clock::time_point when{};
    std::chrono::system_clock::time_point wall{};
    // Stop: the totals at the reading where the rule's condition began to hold.
    RunTotals totals;
};

class AlarmListener {
public:
    virtual ~AlarmListener() = default;
    virtual void AlarmHappened(const AlarmEvent& event) = 0;
};

class AlarmEvaluator : public ReadingSubscriber {
public:
    // `start`: from when a silent meter counts towards `nodata`.
    AlarmEvaluator(std::vector<AlarmRule> rules, std::chrono::steady_clock::time_point start);

    // Before readings flow; the listener must outlive the evaluator's use.
    void AddListener(AlarmListener& listener);

    void TakeReading(const TimedReading& reading) override;
    void LineChanged(LineChange change, std::chrono::steady_clock::time_point when,
                     std::chrono::system_clock::time_point wall) override;
    // Checks the rules that wait for time to pass (nodata).
    void Tick(std::chrono::steady_clock::time_point now, std::chrono::system_clock::time_point wall);
    // Hands `event` to the listeners in order with the rest (the recording's start and end).
    void Announce(const AlarmEvent& event);

    struct ActiveAlarm {
        std::size_t rule = 0;
        std::string ruleText;
        Quantity quantity = Quantity::NoData;
        std::optional<double> value;  // the latest value while on
    };
    std::vector<ActiveAlarm> ActiveAlarms() const;
    RunTotals Totals() const;
    const std::vector<AlarmRule>& Rules() const { return rules_; }

private:
    struct RuleState {
        bool on = false;
        std::optional<std::chrono::steady_clock::time_point> heldSince;
        RunTotals atHoldStart;
        std::optional<double> value;
    };

    std::optional<double> ValueOf(Quantity quantity, const TimedReading& reading) const;
    void Check(std::size_t index, double value, const TimedReading& reading);
    void Fire(std::size_t index, std::optional<double> value, std::chrono::steady_clock::time_point when,
              std::chrono::system_clock::time_point wall);
    void Emit(AlarmEventKind kind, std::size_t index, std::optional<double> value,
              std::chrono::steady_clock::time_point when, std::chrono::system_clock::time_point wall);

    const std::vector<AlarmRule> rules_;
    std::vector<std::string> texts_;

    mutable std::mutex lock_;
    std::vector<AlarmListener*> listeners_;
    std::vector<RuleState> states_;
    ChargeTotal total_;
    RunTotals totals_;
    std::chrono::steady_clock::time_point lastReading_;
    bool stopped_ = false;
};
