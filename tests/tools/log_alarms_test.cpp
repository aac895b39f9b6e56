// kestrov-log's alarms, end to end: the simulator plays a scripted curve (--sequence, with
// silences) and the logger's events file, summary and exit status are checked. Every run ends
// itself with a last reading that a stop rule catches (above 90 V), so each run's end is
// part of what is tested.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/support/csv_rows.h"
#include "tests/support/pty.h"
#include "tests/support/run_folder.h"
#include "tests/support/sim_process.h"
#include "tests/support/tool_process.h"
#include "tests/support/wait.h"
#include "alarms/capacity_summary.h"
#include "platform/posix/fault_hook.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The simulator's pace: 20 readings a second, 50 ms apart.
constexpr const char* Rate = "20";
constexpr const char* Baseline = "12,00V1,000A\n";
constexpr const char* EndReading = "99,00V0,100A\n";  // caught by the stop rule every run has
constexpr const char* EndRule = "voltage>90: stop";

std::string Repeat(const std::string& reading, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i) text += reading;
    return text;
}

std::string Reading(double volts, double amperes)
{
    char text[32];
    std::snprintf(text, sizeof text, "%05.2fV%5.3fA\n", volts, amperes);
    std::string reading = text;
    std::replace(reading.begin(), reading.end(), '.', ',');
    return reading;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The events file's rows (header checked), as fields.
std::vector<std::vector<std::string>> EventRows(const std::string& text)
{
    const std::vector<std::string> lines = Lines(text);
    std::vector<std::vector<std::string>> rows;
    EXPECT_FALSE(lines.empty());
    if (lines.empty()) return rows;
    EXPECT_EQ(lines[0], "time,elapsed_s,event,rule,value");
    for (std::size_t i = 1; i < lines.size(); ++i) rows.push_back(CsvFields(lines[i]));
    return rows;
}

// "alarm_on current>2.5 for 1s: event" -> how often.
std::map<std::string, int> EventCounts(const std::vector<std::vector<std::string>>& rows)
{
    std::map<std::string, int> counts;
    for (const auto& row : rows)
        if (row.size() >= 4) ++counts[row[2] + (row[3].empty() ? "" : " " + row[3])];
    return counts;
}

class LogAlarms : public ::testing::Test {
protected:
    RunFolder folder{false};

    std::string PathOf(const std::string& name) const { return folder.Path() + "/" + name; }

    // Plays `script` once at 20 readings a second on ports/COM1 and records it with `arguments`
    // added; returns the logger's exit status.
    int Play(const std::string& script, std::vector<std::string> arguments, std::chrono::seconds limit = 60s)
    {
        folder.WriteFile("curve.txt", script);
        SimProcess sim({"--dir", PathOf("ports"), "--name", "COM1", "--rate", Rate, "--sequence", PathOf("curve.txt"),
                        "--once", "--hold"});
        EXPECT_TRUE(WaitUntil([&] { return fs::is_symlink(fs::symlink_status(PathOf("ports/COM1"))); }));
        arguments.insert(arguments.begin(), {"--port", "ports/COM1", "--alarm", EndRule});
        ToolLaunch launch;
        launch.arguments = arguments;
        launch.stdoutFile = PathOf("stdout.txt");
        launch.stderrFile = PathOf("stderr.txt");
        ToolProcess log("kestrov-log", launch);
        return log.Wait(limit);
    }
    std::string Said() const { return folder.ReadFile("stderr.txt"); }
};

// The sequence starts with two seconds of steady readings: what the line held before the logger
// opened it comes at once, and nothing in it may count towards a rule.
const std::string Lead = Repeat(Baseline, 40);

TEST_F(LogAlarms, RulesFireOnTheCurveAsWritten)
{
    const struct {
        const char* name;
        std::string curve;
        const char* rule;
        int on;  // alarm_on (and as many alarm_off) of the rule
    } cases[] = {
        // 100 ms above the limit is a spike; 2 s is not.
        {"a hold time ignores a spike and fires on a longer one",
         Repeat(Reading(12, 3), 2) + Repeat(Baseline, 20) + Repeat(Reading(12, 3), 40) + Repeat(Baseline, 10),
         "current>2.5 for 1s", 1},
        {"without a hold time the spike fires too",
         Repeat(Reading(12, 3), 2) + Repeat(Baseline, 20) + Repeat(Reading(12, 3), 40) + Repeat(Baseline, 10),
         "current>2.5", 2},
        // Wobbling around 10 V never gets back past 10.5 V until the end.
        {"hysteresis gives one alarm for a wobble",
         Repeat(Reading(9.9, 1) + Reading(10.1, 1) + Reading(9.95, 1) + Reading(10.3, 1), 8) + Repeat(Baseline, 5),
         "voltage<10 hysteresis 0.5", 1},
        {"nodata fires on a silent line and clears on the first reading",
         Repeat(Baseline, 10) + "#pause 2\n" + Repeat(Baseline, 10), "nodata for 1s", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(PathOf("ports"));
        fs::remove(PathOf("run.csv"));
        fs::remove(PathOf("run.events.csv"));
        ASSERT_EQ(Play(Lead + c.curve + EndReading, {"--alarm", c.rule, "--out", "run.csv"}), 0) << Said();
        const auto rows = EventRows(folder.ReadFile("run.events.csv"));
        ASSERT_GE(rows.size(), 2u);
        EXPECT_EQ(rows.front()[2], "recording_started");
        EXPECT_EQ(rows.back()[2], "recording_stopped");
        const std::string text = std::string(c.rule) + ": event";
        const auto counts = EventCounts(rows);
        EXPECT_EQ(counts.count("alarm_on " + text) ? counts.at("alarm_on " + text) : 0, c.on) << Said();
        EXPECT_EQ(counts.count("alarm_off " + text) ? counts.at("alarm_off " + text) : 0, c.on) << Said();
        EXPECT_EQ(counts.count("stop voltage>90: stop") ? counts.at("stop voltage>90: stop") : 0, 1);
        EXPECT_NE(Said().find("the run ends: stopped by the rule voltage>90: stop at 99 V"), std::string::npos)
            << Said();
    }
}

// The capacity test: a discharge from 12 V down through the 10.5 V cut-off, bouncing back above it
// once (the hold starts again), with the meter silent for a while on the way: charge and energy
// are those of the row where the condition began to hold for good, to the last digit.
TEST_F(LogAlarms, CapacityTestFreezesTheFiguresWhereTheCutOffBegan)
{
    std::string curve = Lead;
    double volts = 12.0;
    for (int i = 0; i < 30; ++i, volts -= 0.05) curve += Reading(volts, 2);  // to 10.55 V
    curve += "#pause 0.5\n";
    curve += Repeat(Reading(10.4, 2), 5) + Reading(10.6, 2);  // a dip that does not last
    curve += Repeat(Reading(10.45, 2), 10) + Repeat(Reading(10.3, 2), 20);  // the cut-off
    const std::vector<std::string> arguments = {"--stop-when", "voltage<10.5 for 700ms", "--summary", "cells.csv",
                                                "--out", "run.csv"};
    ASSERT_EQ(Play(curve, arguments), 0) << Said();

    const std::vector<std::string> lines = Lines(folder.ReadFile("run.csv"));
    ASSERT_GT(lines.size(), 60u);
    // The row where the cut-off began: the first 10.45 V.
    const auto began = std::find_if(lines.begin(), lines.end(),
                                    [](const std::string& line) { return CsvFields(line)[2] == "10.45"; });
    ASSERT_NE(began, lines.end());
    const std::vector<std::string> row = CsvFields(*began);

    const std::vector<std::string> summary = Lines(folder.ReadFile("cells.csv"));
    ASSERT_EQ(summary.size(), 2u);
    EXPECT_EQ(summary[0], "start,end,duration_s,charge_Ah,energy_Wh,mean_V,mean_A,min_V,end_reason");
    const std::vector<std::string> result = CsvFields(summary[1]);
    ASSERT_EQ(result.size(), 9u) << summary[1];
    EXPECT_EQ(result[1], row[0]) << "the end is the moment the cut-off began";
    EXPECT_EQ(result[2], row[1]) << "duration_s";
    EXPECT_EQ(result[3], row[6]) << "charge_Ah";
    EXPECT_EQ(result[4], row[7]) << "energy_Wh";
    EXPECT_EQ(result[7], "10.4") << "min_V: the dip counts";
    EXPECT_EQ(result[8], "stopped by voltage<10.5 for 700ms: stop");
    EXPECT_GT(std::stod(result[3]), 0.0);
    EXPECT_NE(folder.ReadFile("stdout.txt").find("charge     " + row[6] + " Ah"), std::string::npos)
        << "the result is printed";

    const auto events = EventRows(folder.ReadFile("run.events.csv"));
    const auto stopRow = std::find_if(events.begin(), events.end(), [](const auto& row) { return row[2] == "stop"; });
    ASSERT_NE(stopRow, events.end());
    EXPECT_EQ(CsvFields(lines.back())[1], (*stopRow)[1]) << "the recording ends with the reading that stopped it";
    const auto counts = EventCounts(events);
    EXPECT_EQ(counts.at("alarm_on voltage<10.5 for 700ms: stop"), 1);
    EXPECT_EQ(counts.at("stop voltage<10.5 for 700ms: stop"), 1);
    EXPECT_EQ(counts.count("stop voltage>90: stop"), 0u) << "the cut-off stopped the run first";

    // A second cell appends one row under the same header.
    fs::remove_all(PathOf("ports"));
    ASSERT_EQ(Play(curve, {"--stop-when", "voltage<10.5 for 700ms", "--summary", "cells.csv", "--out", "run2.csv"}),
              0)
        << Said();
    const std::vector<std::string> both = Lines(folder.ReadFile("cells.csv"));
    ASSERT_EQ(both.size(), 3u);
    EXPECT_EQ(both[1], summary[1]);
    EXPECT_EQ(CsvFields(both[2]).size(), 9u) << both[2];
}

// A meter unplugged during a capacity test is a gap: the run goes on when it is back, the hold of
// the cut-off starts again after it, and the figures are those of the first reading after it.
TEST_F(LogAlarms, AnUnplugDuringACapacityTestIsAGapNotAnEnd)
{
    auto line = std::make_unique<PtyDevice>("COM1");
    ToolLaunch launch;
    launch.arguments = {"--port", "COM1", "--stop-when", "voltage<10.5 for 1s", "--summary", "cells.csv", "--out",
                        "run.csv"};
    launch.stdoutFile = PathOf("stdout.txt");
    launch.stderrFile = PathOf("stderr.txt");
    ToolProcess log("kestrov-log", launch);
    const auto SaidSo = [&](const std::string& text) { return Said().find(text) != std::string::npos; };
    // Below the cut-off, 100 ms apart: the meter's pace is part of the input.
    const auto Send = [&](int readings) {
        for (int i = 0; i < readings && log.Wait(0ms) == -1; ++i) {
            line->Send("10,40V2,000A");
            std::this_thread::sleep_for(100ms);
        }
    };
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(PathOf("run.csv")); }, 30s)) << Said();
    line->Send("A");
    Send(5);
    line.reset();  // unplugged half-way through the hold
    ASSERT_TRUE(WaitUntil([&] { return SaidSo("COM1 went away"); }, 30s)) << Said();
    line = std::make_unique<PtyDevice>("COM1");
    ASSERT_TRUE(WaitUntil([&] { return SaidSo("COM1 is back"); }, 30s)) << Said();
    Send(100);
    ASSERT_EQ(log.Wait(), 0) << Said();

    const std::vector<std::string> lines = Lines(folder.ReadFile("run.csv"));
    ASSERT_GE(lines.size(), 1u + 5 + 10);
    const auto rows = EventRows(folder.ReadFile("run.events.csv"));
    std::vector<std::string> names;
    for (const auto& row : rows) names.push_back(row[2]);
    EXPECT_EQ(names, (std::vector<std::string>{"recording_started", "meter_lost", "meter_back", "alarm_on", "stop",
                                               "recording_stopped"}));
    // The stop came a second after the first reading after the gap, not after the first of all.
    const std::vector<std::string> first = CsvFields(lines[1]);
    const std::vector<std::string> afterGap = CsvFields(lines[6]);
    const std::vector<std::string> result = CsvFields(Lines(folder.ReadFile("cells.csv")).at(1));
    EXPECT_GE(std::stod(rows[4][1]) - std::stod(afterGap[1]), 0.99) << "stop at " << rows[4][1];
    EXPECT_EQ(result[1], afterGap[0]);
    EXPECT_EQ(result[3], afterGap[6]) << "charge_Ah";
    EXPECT_EQ(result[4], afterGap[7]) << "energy_Wh";
    EXPECT_NE(result[3], first[6]);
}

// The summary file: the header once, whatever number of runs append to it at the same time (cells
// tested side by side by several loggers), every row whole; a FIFO or folder in its place is refused
// at once, never waited on.
TEST(SummaryFile, RunsAppendingTogetherWriteTheHeaderOnceAndWholeRows)
{
    RunFolder folder(false);
    RunResult result;
    result.totals.readings = 2;
    result.totals.ampereHours = 1.234567891;
    result.totals.voltSum = 20.5;
    result.totals.minVolts = 10.25;
    result.endReason = "stopped by voltage<10.5 for 5s: stop";
    const std::string row = SummaryRow(result);
    EXPECT_EQ(std::count(row.begin(), row.end(), ','), 8) << row;

    std::vector<std::thread> runs;
    for (int i = 0; i < 8; ++i)
        runs.emplace_back([&] {
            for (int j = 0; j < 20; ++j) EXPECT_EQ(AppendSummary("cells.csv", result), "");
        });
    for (std::thread& run : runs) run.join();
    const std::vector<std::string> lines = Lines(folder.ReadFile("cells.csv"));
    ASSERT_EQ(lines.size(), 1u + 8 * 20);
    EXPECT_EQ(lines[0] + "\n", SummaryHeader);
    for (std::size_t i = 1; i < lines.size(); ++i) ASSERT_EQ(lines[i] + "\n", row) << "line " << i;

    ASSERT_EQ(::mkfifo("fifo.csv", 0600), 0);
    fs::create_directory("folder.csv");
    for (const char* name : {"fifo.csv", "folder.csv"})
        EXPECT_EQ(AppendSummary(name, result),
                  std::string("cannot append to ") + name + ": it is not a regular file. Give --summary a file.");
}

// A full disk in the middle of the row, or at its handing to the disk: the bytes that went out
// are cut back, and the next run's row lands on a line of its own.
int PartOfTheRowThenFull(posix::Call call, int fd, unsigned long)
{
    if (call != posix::Call::Write) return 0;
    // What a full disk does: a part of the row goes out, then the write fails.
    if (::write(fd, "2026-12-16T14:03:07.2", 21) != 21) return EIO;
    return ENOSPC;
}

int SyncFull(posix::Call call, int, unsigned long)
{
    return call == posix::Call::Fdatasync ? ENOSPC : 0;
}

TEST(SummaryFile, AFailedAppendLeavesTheFileAsItWas)
{
    RunFolder folder(false);
    RunResult result;
    result.endReason = "interrupted";
    const std::string row = SummaryRow(result);
    ASSERT_EQ(AppendSummary("cells.csv", result), "");
    const std::string before = folder.ReadFile("cells.csv");
    for (const posix::Hook fault : {&PartOfTheRowThenFull, &SyncFull}) {
        posix::SetHook(fault);
        const std::string said = AppendSummary("cells.csv", result);
        posix::SetHook(nullptr);
        EXPECT_EQ(said, "cannot append to cells.csv: No space left on device. Give --summary a file in a writable "
                        "folder.");
        EXPECT_EQ(folder.ReadFile("cells.csv"), before) << "nothing of the failed row stays";
    }
    ASSERT_EQ(AppendSummary("cells.csv", result), "");
    EXPECT_EQ(folder.ReadFile("cells.csv"), before + row);
}

// A last line without its end (cut short by an older run, or edited by hand) is ended before the
// next row, its quote closed when it stopped inside one: every row stays a row of its own.
TEST(SummaryFile, ATornLastLineIsEndedBeforeTheNextRow)
{
    RunFolder folder(false);
    RunResult result;
    result.endReason = "stopped by voltage<10.5 for 5s: stop";
    const std::string row = SummaryRow(result);
    const std::string head = std::string(SummaryHeader) + row;
    const struct {
        std::string file;
        std::string mended;  // what the file holds before the new row
    } cases[] = {
        {head, head},
        {head + "2026-12-16T14:03:07.250+01:00,2026-12", head + "2026-12-16T14:03:07.250+01:00,2026-12\n"},
        {head + "a,b,c,d,e,f,g,h,\"stopped by x, y", head + "a,b,c,d,e,f,g,h,\"stopped by x, y\"\n"},
        {"torn", "torn\n"},
        // A torn line longer than one read back.
        {head + std::string(10000, '1'), head + std::string(10000, '1') + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.substr(0, 200));
        folder.WriteFile("cells.csv", c.file);
        ASSERT_EQ(AppendSummary("cells.csv", result), "");
        EXPECT_EQ(folder.ReadFile("cells.csv"), c.mended + row);
    }
}

// A summary that is not a regular file is refused before anything is opened.
TEST_F(LogAlarms, ASummaryThatIsNoFileIsRefused)
{
    fs::create_directory(PathOf("cells.csv"));
    ToolLaunch launch;
    launch.arguments = {"--port", "ports/COM1", "--stop-when", "voltage<10.5", "--summary", "cells.csv"};
    launch.stderrFile = PathOf("stderr.txt");
    ToolProcess log("kestrov-log", launch);
    EXPECT_EQ(log.Wait(), 2);
    EXPECT_NE(Said().find("cannot append to cells.csv: it is not a regular file"), std::string::npos) << Said();
}

// The program of --on-alarm-exec: what happened in its variables, its name and the rule's text
// never read by a shell, and one that hangs holds back neither the readings nor the program of
// another rule.
TEST_F(LogAlarms, OnAlarmExecGetsTheVariablesWithoutAShell)
{
    // A name a shell would split, expand and run a second command from.
    const std::string program = PathOf("alarm; touch hacked $(touch hacked2).sh");
    folder.WriteFile(fs::path(program).filename().string(), R"(#!/bin/sh
if [ "$KESTROV_QUANTITY" = "current" ]; then
  echo $$ > "$FOLDER/hang.pid"
  exec sleep 600
fi
[ "$KESTROV_RULE" = "voltage<10.5: event" ] || exit 0
printf '%s\n' "$KESTROV_RULE" "$KESTROV_QUANTITY" "$KESTROV_VALUE" "$KESTROV_STATE" "$KESTROV_TIME" \
  > "$FOLDER/out-$KESTROV_STATE.tmp"
mv "$FOLDER/out-$KESTROV_STATE.tmp" "$FOLDER/out-$KESTROV_STATE"
)");
    ::chmod(program.c_str(), 0755);
    ::setenv("FOLDER", folder.Path().c_str(), 1);
    // The current alarm comes first and its program hangs; the voltage alarm's runs all the same,
    // and every reading after them is recorded.
    const std::string curve =
        Lead + Repeat(Reading(12, 3), 5) + Repeat(Reading(10, 1), 5) + Repeat(Baseline, 60) + EndReading;
    const int status = Play(curve, {"--alarm", "current>2.5", "--alarm", "voltage<10.5", "--on-alarm-exec", program,
                                    "--out", "run.csv"});
    const std::string pid = folder.ReadFile("hang.pid");
    if (!pid.empty()) ::kill(std::stoi(pid), SIGKILL);
    ASSERT_EQ(status, 0) << Said();
    EXPECT_FALSE(pid.empty()) << "the current alarm's program ran";
    // Every reading after the alarms is a row (what came before the logger opened the line may
    // have been cut).
    const std::vector<std::string> rows = Lines(folder.ReadFile("run.csv"));
    const auto lastAlarm = std::find_if(rows.rbegin(), rows.rend(),
                                        [](const std::string& line) { return CsvFields(line)[2] == "10.00"; });
    ASSERT_NE(lastAlarm, rows.rend());
    EXPECT_EQ(lastAlarm - rows.rbegin(), 60 + 1) << "no reading held back";

    ASSERT_TRUE(WaitUntil([&] { return fs::exists(PathOf("out-off")); }, 30s));
    const std::vector<std::string> on = Lines(folder.ReadFile("out-on"));
    ASSERT_EQ(on.size(), 5u);
    EXPECT_EQ(on[0], "voltage<10.5: event");
    EXPECT_EQ(on[1], "voltage");
    EXPECT_EQ(on[2], "10");
    EXPECT_EQ(on[3], "on");
    EXPECT_TRUE(std::regex_match(on[4], std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d)"))) << on[4];
    EXPECT_EQ(Lines(folder.ReadFile("out-off"))[3], "off");
    EXPECT_FALSE(fs::exists(PathOf("hacked")));
    EXPECT_FALSE(fs::exists(PathOf("hacked2")));
}

}  // namespace
