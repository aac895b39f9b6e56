// The events file: the recording's time stamps and numbers, rule texts kept whole as CSV fields,
// every event on disk as it happens, and the name beside the recording.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "alarms/events_file.h"
#include "tests/record/fixed_zone.h"
#include "tests/support/run_folder.h"
#include "tests/support/wait.h"

namespace {

using namespace std::chrono;

// Start of the elapsed column: an event 1250 ms after it shows 1.250 there.
const steady_clock::time_point T0{};
// 2026-12-16 13:03:07 UTC.
const system_clock::time_point W0 = system_clock::time_point{} + seconds(1797426187);

// Moves both clocks by the same offset, so a row's time stamp and its elapsed seconds must agree.
// Without a rule or a value, the matching field stays empty.
AlarmEvent Event(AlarmEventKind kind, milliseconds at, const char* rule = "", std::optional<double> value = {})
{
    AlarmEvent event;
    event.kind = kind;
    event.ruleText = rule;
    event.value = value;
    event.when = T0 + at;
    event.wall = W0 + at;
    return event;
}

TEST(EventsFile, RowsHaveTheRecordingsTimeStampsAndNumbers)
{
    // A POSIX zone string counts hours west of Greenwich as positive, so CET-1 lies one hour ahead
    // of UTC: 13:03:07 UTC prints as 14:03:07+01:00.
    FixedZone zone("CET-1");
    // The values probe the number format: 2.0 / 3 is rounded to ten significant digits and -0.0
    // loses its sign. The rule with a comma and quotes must come out quoted, its inner quotes
    // doubled.
    struct Case {
        AlarmEvent event;
        const char* row;
    } cases[] = {
        {Event(AlarmEventKind::AlarmOn, 1250ms, "voltage<10.5 for 5s: stop", 10.42),
         "2026-12-16T14:03:08.250+01:00,1.250,alarm_on,voltage<10.5 for 5s: stop,10.42\n"},
        {Event(AlarmEventKind::AlarmOff, 1999ms, "current>2.5: event", 2.0 / 3),
         "2026-12-16T14:03:08.999+01:00,1.999,alarm_off,current>2.5: event,0.6666666667\n"},
        {Event(AlarmEventKind::AlarmOn, 10s, "nodata for 10s: event"),
         "2026-12-16T14:03:17.000+01:00,10.000,alarm_on,nodata for 10s: event,\n"},
        {Event(AlarmEventKind::MeterLost, 0ms), "2026-12-16T14:03:07.000+01:00,0.000,meter_lost,,\n"},
        {Event(AlarmEventKind::RecordingStopped, 61s), "2026-12-16T14:04:08.000+01:00,61.000,recording_stopped,,\n"},
        {Event(AlarmEventKind::Stop, 5s, "odd, \"rule\"", -0.0),
         "2026-12-16T14:03:12.000+01:00,5.000,stop,\"odd, \"\"rule\"\"\",0\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(EventRow(c.event, T0), c.row);
}

TEST(EventsFile, EveryEventIsOnDiskAsItHappens)
{
    RunFolder folder(false);
    OutputFile file;
    ASSERT_EQ(file.CreateNew("rec.events.csv"), 0);
    EventsFile events(std::move(file), "rec.events.csv", T0);
    events.AlarmHappened(Event(AlarmEventKind::RecordingStarted, 0ms));
    events.AlarmHappened(Event(AlarmEventKind::AlarmOn, 2s, "voltage<10.5: stop", 10.4));
    // On disk before any stop: a kill now would keep both.
    const auto lines = [&] {
        // Every row ends in a line break, so the count is the header plus one per event: 3 after
        // two events.
        const std::string text = folder.ReadFile("rec.events.csv");
        return std::count(text.begin(), text.end(), '\n');
    };
    EXPECT_TRUE(WaitUntil([&] { return lines() == 3; }));
    events.AlarmHappened(Event(AlarmEventKind::Stop, 2s, "voltage<10.5: stop", 10.4));
    // The file is read right after this without polling, so the third event must be written by the
    // time Stop returns.
    events.Stop();
    events.AlarmHappened(Event(AlarmEventKind::AlarmOff, 3s, "voltage<10.5: stop", 11.0));  // after the end
    const std::string text = folder.ReadFile("rec.events.csv");
    // The + 1 keeps the line break, which EventsHeader includes.
    EXPECT_EQ(text.substr(0, text.find('\n') + 1), EventsHeader);
    // Header and three events; the one after Stop adds no row.
    EXPECT_EQ(lines(), 4);
    EXPECT_NE(text.find(",stop,voltage<10.5: stop,10.4\n"), std::string::npos);
    EXPECT_FALSE(events.TakeFailure());
}

TEST(EventsFile, NameSitsBesideTheRecording)
{
    EXPECT_EQ(EventsFileName("recordings/kestrov-20261216-140307.csv"), "recordings/kestrov-20261216-140307.events.csv");
    EXPECT_EQ(EventsFileName("run.jsonl"), "run.events.csv");
    // Only a dot in the last path part starts an extension; the one in a.b stays.
    EXPECT_EQ(EventsFileName("a.b/run"), "a.b/run.events.csv");
    // A leading dot belongs to the name, so nothing is cut before the new ending.
    EXPECT_EQ(EventsFileName("dir/.hidden"), "dir/.hidden.events.csv");
}

}  // namespace
