// The program action: the program gets what happened in KESTROV_* variables, no shell ever reads
// a rule or a value, and a program that hangs holds back neither the readings nor another rule.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "alarms/evaluator.h"
#include "alarms/program_action.h"
#include "platform/posix/spawn.h"
#include "tests/support/run_folder.h"
#include "tests/support/wait.h"

namespace {

using namespace std::chrono;

// Writes each variable on a line of its own into out-N (N: the rule's last word), or, for the rule
// "hang", writes its process id and waits for ever.
constexpr const char* kProgram = R"(#!/bin/sh
if [ "$KESTROV_RULE" = "hang" ]; then
  echo $$ > "$FOLDER/hang.pid"
  exec sleep 600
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
        const std::string pid = folder_.ReadFile("hang.pid");
        if (!pid.empty()) ::kill(std::stoi(pid), SIGKILL);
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

}  // namespace
