// The program action: the program gets what happened in KESTROV_* variables, no shell ever reads
// a rule or a value, and a program that hangs holds back neither the readings nor another rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "alarms/evaluator.h"
#include "alarms/program_action.h"
#include "platform/posix/spawn.h"
#include "tests/support/run_folder.h"
#include "tests/support/wait.h"

namespace {

using namespace std::chrono;

// Writes each variable on a line of its own into out-N (N: the rule's last word), or, for the rule
// "hang", writes its process id and waits for ever; "stubborn" does too, deaf to SIGTERM; "where"
// writes where its output goes, and a line to its output and one to its error.
constexpr const char* kProgram = R"(#!/bin/sh
if [ "$KESTROV_RULE" = "hang" ]; then
  echo $$ > "$FOLDER/hang.pid"
  exec sleep 600
fi
if [ "$KESTROV_RULE" = "stubborn" ]; then
  trap '' TERM
  echo $$ > "$FOLDER/stubborn.pid"
  while :; do sleep 1; done
fi
if [ "$KESTROV_RULE" = "where" ]; then
  where=$(readlink /proc/$$/fd/1)
  echo "$where" > "$FOLDER/where.tmp"
  echo to-out
  echo to-err >&2
  mv "$FOLDER/where.tmp" "$FOLDER/where"
  exit 0
fi
out="$FOLDER/out-${KESTROV_RULE##* }"
printf '%s\n' "$KESTROV_RULE" "$KESTROV_QUANTITY" "$KESTROV_VALUE" "$KESTROV_STATE" "$KESTROV_TIME" > "$out.tmp"
mv "$out.tmp" "$out"
)";

class ProgramActionTest : public ::testing::Test {
protected:
    ProgramActionTest()
    {
        folder_.WriteFile("alarm.sh", kProgram);
        program_ = folder_.Path() + "/alarm.sh";
        ::chmod(program_.c_str(), 0755);
        ::setenv("FOLDER", folder_.Path().c_str(), 1);
    }
    ~ProgramActionTest() override
    {
        for (const char* name : {"hang.pid", "stubborn.pid"}) {
            const std::string pid = folder_.ReadFile(name);
            if (!pid.empty()) ::kill(std::stoi(pid), SIGKILL);
        }
    }
    bool Exists(const std::string& name) const
    {
        struct stat info {};
        return ::stat((folder_.Path() + "/" + name).c_str(), &info) == 0;
    }
    static AlarmEvent Event(std::size_t rule, const std::string& text, std::optional<double> value, bool on = true)
    {
        AlarmEvent event;
        event.kind = on ? AlarmEventKind::AlarmOn : AlarmEventKind::AlarmOff;
        event.rule = rule;
        event.ruleText = text;
        event.quantity = Quantity::Voltage;
        event.value = value;
        event.wall = system_clock::now();
        return event;
    }

    RunFolder folder_{false};
    std::string program_;
};

TEST_F(ProgramActionTest, TheVariablesArriveAndNoShellReadsThem)
{
    ProgramAction action(posix::FindProgram(program_));
    const std::string sneaky = "voltage<10 `touch a`; $(touch b) | touch c && touch d 'e\" f";
    action.AlarmHappened(Event(0, "current>2.5: event one", 2.75));
    action.AlarmHappened(Event(1, sneaky, 10.42, false));
    ASSERT_TRUE(WaitUntil([&] { return Exists("out-one") && Exists("out-f"); }));
    const std::string one = folder_.ReadFile("out-one");
    EXPECT_EQ(one.substr(0, one.rfind('\n', one.size() - 2) + 1), "current>2.5: event one\nvoltage\n2.75\non\n");
    EXPECT_NE(one.find("\n20"), std::string::npos);  // the time, from the year on
    const std::string two = folder_.ReadFile("out-f");
    EXPECT_EQ(two.substr(0, two.find('\n')), sneaky);
    EXPECT_NE(two.find("\n10.42\noff\n"), std::string::npos);
    for (const char* made : {"a", "b", "c", "d"}) EXPECT_FALSE(Exists(made)) << made;
    EXPECT_FALSE(action.TakeFailure());
}

// Readings that come in a burst can turn a rule on and off before its program could start: the
// program runs for both, in order, not only for the latest.
TEST_F(ProgramActionTest, AnOnAndAnOffInOneBurstBothRunInOrder)
{
    ProgramAction action(posix::FindProgram(program_));
    action.AlarmHappened(Event(0, "burst one", 9.0));
    action.AlarmHappened(Event(0, "burst two", 11.0, false));
    ASSERT_TRUE(WaitUntil([&] { return Exists("out-two"); }));
    ASSERT_TRUE(Exists("out-one")) << "the on was dropped for the off that came after it";
    EXPECT_NE(folder_.ReadFile("out-one").find("\n9\non\n"), std::string::npos);
    EXPECT_NE(folder_.ReadFile("out-two").find("\n11\noff\n"), std::string::npos);
    EXPECT_EQ(action.Started(), 2u);
}

TEST_F(ProgramActionTest, AHangingProgramHoldsBackNeitherReadingsNorAnotherRule)
{
    ProgramAction action(posix::FindProgram(program_));
    std::vector<AlarmRule> rules(2);
    rules[0].condition = Condition::Below;
    rules[0].low = 10;
    rules[1].quantity = Quantity::Current;
    rules[1].condition = Condition::Above;
    rules[1].high = 2;
    // The hanging program comes from rule 0's event, named so by hand.
    action.AlarmHappened(Event(0, "hang", 9.0));
    ASSERT_TRUE(WaitUntil([&] { return Exists("hang.pid"); }));

    // Rule 0's next alarms wait for its program: never two at once, and only the latest waits.
    action.AlarmHappened(Event(0, "waiting first", 8.0));
    action.AlarmHappened(Event(0, "waiting latest", 7.0, false));

    AlarmEvaluator evaluator(rules, steady_clock::now());
    evaluator.AddListener(action);
    // A second's worth of readings at full rate, each flipping rule 1 on or off.
    const auto begin = steady_clock::now();
    for (int i = 0; i < 900; ++i)
        evaluator.TakeReading({"12.00", i % 2 ? "1.000" : "3.000", begin + milliseconds(i), system_clock::now()});
    ASSERT_TRUE(WaitUntil([&] { return Exists("out-event"); }));  // rule 1's text ends in ": event"
    EXPECT_FALSE(Exists("out-first"));
    EXPECT_FALSE(Exists("out-latest"));

    ::kill(std::stoi(folder_.ReadFile("hang.pid")), SIGKILL);
    ::unlink((folder_.Path() + "/hang.pid").c_str());
    ASSERT_TRUE(WaitUntil([&] { return Exists("out-latest"); }));
    EXPECT_NE(folder_.ReadFile("out-latest").find("\n7\noff\n"), std::string::npos);
    EXPECT_FALSE(Exists("out-first"));
    EXPECT_FALSE(action.TakeFailure());
}

TEST_F(ProgramActionTest, AProgramThatCannotRunIsToldOnce)
{
    folder_.WriteFile("not-executable", "#!/bin/sh\n");
    EXPECT_EQ(posix::FindProgram(folder_.Path() + "/not-executable"), "");
    EXPECT_EQ(posix::FindProgram("no-such-program-anywhere"), "");
    EXPECT_EQ(posix::FindProgram("sh").substr(posix::FindProgram("sh").rfind('/')), "/sh");
    ProgramAction action(folder_.Path() + "/gone");
    action.AlarmHappened(Event(0, "a", 1));
    action.AlarmHappened(Event(1, "b", 1));
    std::optional<std::string> failure;
    ASSERT_TRUE(WaitUntil([&] { return (failure = action.TakeFailure()).has_value(); }));
    EXPECT_EQ(*failure, "cannot run " + folder_.Path() + "/gone: No such file or directory");
    EXPECT_EQ(action.Started(), 0u);
}

TEST_F(ProgramActionTest, TheOutputGoesToItsOwnFileOrNowhere)
{
    // Never to our standard error, which may be a pipe that nobody reads: a program writing much
    // would block there.
    for (const bool toFile : {false, true}) {
        SCOPED_TRACE(toFile ? "to a file" : "discarded");
        ::unlink((folder_.Path() + "/where").c_str());
        const std::string log = folder_.Path() + "/alarm program.log";
        posix::FileDescriptor output;
        if (toFile) {
            ASSERT_EQ(OpenProgramOutputFile(log, output), "");
        }
        {
            ProgramAction action(posix::FindProgram(program_), std::move(output));
            action.AlarmHappened(Event(0, "where", 1));
            ASSERT_TRUE(WaitUntil([&] { return Exists("where"); }));
        }
        EXPECT_EQ(folder_.ReadFile("where"), (toFile ? log : "/dev/null") + "\n");
        if (toFile) {
            EXPECT_EQ(folder_.ReadFile("alarm program.log"), "to-out\nto-err\n");
        }
    }
}

TEST_F(ProgramActionTest, TheOutputFileIsARegularFile)
{
    ::mkfifo((folder_.Path() + "/fifo").c_str(), 0600);
    posix::FileDescriptor output;
    EXPECT_EQ(OpenProgramOutputFile(folder_.Path() + "/fifo", output),
              "cannot append the alarm program's output to " + folder_.Path() +
                  "/fifo: it is not a regular file (a folder, a FIFO or a device)");
    EXPECT_EQ(OpenProgramOutputFile(folder_.Path() + "/none/out.log", output),
              "cannot open " + folder_.Path() +
                  "/none/out.log for the alarm program's output: No such file or directory");
    EXPECT_FALSE(output);
}

TEST_F(ProgramActionTest, ARunPastItsTimeLimitIsEndedAndSaidOnce)
{
    // A program that hangs, and one that also ignores SIGTERM and is killed after the grace.
    for (const std::string rule : {"hang", "stubborn"}) {
        SCOPED_TRACE(rule);
        ::unlink((folder_.Path() + "/out-after").c_str());
        const std::string pidFile = rule + ".pid";
        const std::string busy = "the alarm program " + program_ + " still runs from an earlier alarm of the rule " +
                                 rule + ": the rule's latest alarm waits for it to end (at most 1 s)";
        const std::string ended = "the alarm program " + program_ + " ran for 1 s on the rule " + rule +
                                  " and is ended; a run may take at most 1 s";
        ProgramAction action(posix::FindProgram(program_), {}, milliseconds(1000), milliseconds(500));
        // The run's process id, once it wrote it.
        const auto runningPid = [&] {
            EXPECT_TRUE(WaitUntil([&] { return folder_.ReadFile(pidFile).find('\n') != std::string::npos; }));
            const std::string pid = folder_.ReadFile(pidFile);
            ::unlink((folder_.Path() + "/" + pidFile).c_str());
            return pid.empty() ? 0 : std::stoi(pid);
        };
        action.AlarmHappened(Event(0, rule, 9.0));
        const int first = runningPid();
        // The rule fires again while its program runs: that alarm waits, and runs once the first
        // run was ended; it hangs as well, and an alarm waits for it in turn.
        action.AlarmHappened(Event(0, rule, 8.0));
        const int second = runningPid();
        action.AlarmHappened(Event(0, "then: event after", 7.0));
        ASSERT_TRUE(WaitUntil([&] { return Exists("out-after"); }));
        for (const int pid : {first, second}) EXPECT_EQ(::kill(pid, 0), -1) << pid;  // ended and collected
        // Each said once, though both runs were ended and alarms waited twice.
        std::vector<std::string> notices = action.TakeNotices();
        std::sort(notices.begin(), notices.end());
        EXPECT_EQ(notices, (std::vector<std::string>{ended, busy}));

        // The program worked since: a new hang is news again.
        action.AlarmHappened(Event(0, rule, 6.0));
        const int third = runningPid();
        ASSERT_TRUE(WaitUntil([&] { return !(notices = action.TakeNotices()).empty(); }));
        EXPECT_EQ(notices, std::vector<std::string>{ended});
        ASSERT_TRUE(WaitUntil([&] { return ::kill(third, 0) == -1; }));
        EXPECT_FALSE(action.TakeFailure());
    }
}

TEST_F(ProgramActionTest, WhyAProgramCannotRunIsSaidOncePerCause)
{
    const std::string path = folder_.Path() + "/later.sh";
    ProgramAction action(path);
    std::size_t tries = 0;
    // Alarms one after the other, each once the one before was tried; what each leaves to say.
    const auto alarm = [&](const char* text) {
        action.AlarmHappened(Event(0, text, 1));
        ++tries;
        EXPECT_TRUE(WaitUntil([&] { return action.Tried() == tries; }));
        return action.TakeFailure().value_or("");
    };
    const std::string missing = "cannot run " + path + ": No such file or directory";
    const std::string refused = "cannot run " + path + ": Permission denied";
    EXPECT_EQ(alarm("a"), missing);
    EXPECT_EQ(alarm("b"), "");
    folder_.WriteFile("later.sh", kProgram);  // not executable yet
    EXPECT_EQ(alarm("c"), refused);
    EXPECT_EQ(alarm("d"), "");
    ::chmod(path.c_str(), 0755);
    EXPECT_EQ(alarm("x: event works"), "");
    ASSERT_TRUE(WaitUntil([&] { return Exists("out-works"); }));
    ::unlink(path.c_str());
    EXPECT_EQ(alarm("e"), missing);  // again, after it worked
    EXPECT_EQ(alarm("f"), "");
    EXPECT_EQ(action.Started(), 1u);
}

}  // namespace
