// kestrov-log's live feed against a real mosquitto started by the test: what a late subscriber
// finds against the CSV row, the last will, every reading at an interval of zero, eight loggers
// on one broker, a broker gone mid-run and one refusing: the recording is complete all along.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/broker.h"
#include "tests/support/csv_rows.h"
#include "tests/support/pty.h"
#include "tests/support/run_folder.h"
#include "tests/support/sim_process.h"
#include "tests/support/tool_process.h"
#include "tests/support/wait.h"
#include "tools/log/options.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Text that does not parse gives an empty object, whose lookups yield "" or 0, so a bad payload
// fails the comparison made on it instead of crashing the test.
QJsonObject Json(const std::string& text) { return QJsonDocument::fromJson(QByteArray::fromStdString(text)).object(); }
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::vector<std::string> Rows(const std::string& path) { return CsvRowLines(ReadWholeFile(path)); }

// The search resumes one character after each hit, so overlapping hits count too: "aa" is found
// twice in "aaa".
std::size_t Count(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Each test gets a fixture and run folder of its own. One name ties a process to its files: a
// logger called "noisy" writes noisy.csv and noisy.err, and a simulator called "COM1" is reached
// through ports/COM1.
class LogFeed : public ::testing::Test {
protected:
    RunFolder folder{false};
    std::string PathOf(const std::string& name) const { return folder.Path() + "/" + name; }
    // Runs a shell command inside the run folder. ASSERT leaves only this helper: a failed command
    // marks the test as failed, but the caller's next lines still run.
    void Run(const std::string& command) const
    {
        ASSERT_EQ(std::system(("cd " + folder.Path() + " && " + command + " >/dev/null 2>&1").c_str()), 0) << command;
    }

    // Returns once the CSV exists. kestrov-log makes it only after the port is open, so what a
    // test sends from then on is not missed. Two loggers in one test need different names, as an
    // existing output file is refused.
    std::unique_ptr<ToolProcess> Log(std::vector<std::string> arguments, const std::string& name = "log",
                                     const std::string& locale = "C.UTF-8")
    {
        ToolLaunch launch;
        launch.arguments = std::move(arguments);
        launch.arguments.insert(launch.arguments.end(), {"--out", PathOf(name + ".csv"), "--quiet"});
        launch.stderrFile = PathOf(name + ".err");
        // The fixed zone makes the offset in the time column predictable, and the locale shows
        // whether a decimal comma leaks into the numbers.
        launch.environment = {{"LC_ALL", locale}, {"TZ", "Europe/Berlin"}};
        auto log = std::make_unique<ToolProcess>("kestrov-log", launch);
        EXPECT_TRUE(WaitUntil([&] { return fs::exists(PathOf(name + ".csv")); }, 20s)) << ReadWholeFile(PathOf(name + ".err"));
        return log;
    }
    std::unique_ptr<SimProcess> Sim(const std::string& name, std::vector<std::string> arguments = {"--rate", "20"})
    {
        arguments.insert(arguments.end(), {"--dir", PathOf("ports"), "--name", name});
        auto sim = std::make_unique<SimProcess>(arguments);
        // symlink_status looks at the link itself and not at what it leads to, so the wait ends as
        // soon as the name is there.
        EXPECT_TRUE(WaitUntil([&] { return fs::is_symlink(fs::symlink_status(PathOf("ports/" + name))); }));
        return sim;
    }
    // Sends `count` whole readings on the line, a little apart, and waits for their rows.
    void Feed(PtyDevice& line, int count, const std::string& csv)
    {
        // The logger may have joined in the middle of a reading. This unit letter closes that one,
        // so the first voltage sent below is taken whole.
        line.Send("A");
        for (int i = 0; i < count; ++i) {
            // The current numbers the reading: i = 0 sends 1,000 and i = 49 sends 1,049. The comma
            // lands after the first digit, which is right as long as 1000 + i has four digits.
            line.Send("12,34V" + std::to_string(1000 + i).insert(1, ",") + "A");
            std::this_thread::sleep_for(20ms);  // the meter's own pace: part of the input
        }
        // The count is of all rows in the file, not of those added by this call, and more rows
        // than asked for also end the wait. A test that needs an exact number checks it again
        // after the logger has ended.
        EXPECT_TRUE(WaitUntil([&] { return Rows(csv).size() >= std::size_t(count); }, 20s)) << Rows(csv).size();
    }
};

// Both rounds share one broker, so each logger has an id of its own, bench-C and bench-d. With a
// common id, the second round could be satisfied by messages the first one left behind.
TEST_F(LogFeed, LateSubscriberFindsTheCsvRowsStateInEveryLocale)
{
    Broker broker(BrokerConfig(folder.Path()));
    for (const std::string locale : {"C.UTF-8", "de_DE.UTF-8"}) {
        SCOPED_TRACE(locale);
        std::vector<std::string> simOptions{"--rate", "20"};
        // One locale runs with --point and the other without it, so two of the four combinations
        // are covered.
        if (locale == "C.UTF-8") simOptions.push_back("--point");
        auto sim = Sim("COM1", simOptions);
        const int metricsPort = FreeLocalPort();
        auto log = Log({"--port", "COM1", "--mqtt", broker.Url(), "--mqtt-id", "bench-" + locale.substr(0, 1),
                        "--mqtt-interval", "0.2", "--metrics", std::to_string(metricsPort)},
                       locale, locale);
        const std::string base = "kestrov/bench-" + locale.substr(0, 1) + "/";
        {
            // Three states prove that publishing is well under way. The braces end this listener
            // before the late one subscribes.
            MqttListener early(broker.Port(), base + "state");
            ASSERT_TRUE(early.WaitFor([](auto& m) { return m.size() >= 3; }));
        }
        // What was published before this subscription reaches it only if the broker retained it.
        MqttListener late(broker.Port());
        ASSERT_TRUE(late.WaitForPayload(base + "status", "online"));
        // Meta and state arrive as separate messages in no assumed order, so both are awaited
        // before either is read.
        ASSERT_TRUE(late.WaitFor([&](auto&) { return !late.Last(base + "meta").empty() && !late.Last(base + "state").empty(); }));
        EXPECT_EQ(Json(late.Last(base + "meta"))["port"].toString(), "COM1");
        // Copied once, because the logger goes on publishing and Last would move on. The row is
        // looked up for this copy after the logger has ended and its file is complete.
        const QJsonObject state = Json(late.Last(base + "state"));
        // Fetched while the logger still runs, as the endpoint goes with it. With -f an HTTP error
        // prints no page, so the text stays empty and the check below fails.
        const std::string metrics = [&] {
            std::string text;
            if (FILE* pipe = ::popen(("curl -sf http://127.0.0.1:" + std::to_string(metricsPort) + "/metrics").c_str(), "r")) {
                char buffer[4096];
                for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
                ::pclose(pipe);
            }
            return text;
        }();
        EXPECT_TRUE(Contains(metrics, "kestrov_voltage_volts{meter=\"bench-" + locale.substr(0, 1) + "\"}")) << metrics;
        log->Signal(SIGINT);
        ASSERT_EQ(log->Wait(), 0) << ReadWholeFile(PathOf(locale + ".err"));
        EXPECT_TRUE(late.WaitForPayload(base + "status", "offline"));

        // The row written for the same reading carries the same values. Readings that came in one
        // block share a time, so the row is one of those with the state's time.
        const std::string time = state["time"].toString().toStdString();
        // Berlin is one hour ahead of UTC in winter and two in summer, so the test holds all year.
        EXPECT_TRUE(Contains(time, "+01:00") || Contains(time, "+02:00")) << time;
        const char* names[] = {"elapsed_s", "voltage_V", "current_A", "power_W", "resistance_ohm", "charge_Ah", "energy_Wh"};
        bool found = false;
        for (const std::string& row : Rows(PathOf(locale + ".csv"))) {
            const auto f = CsvFields(row);
            if (f[0] != time) continue;
            bool same = true;
            // Field 0 is the time, so names[i] belongs to column i + 1. The comparison is exact:
            // the CSV text and the JSON number must read back as the same double.
            for (std::size_t i = 0; i < std::size(names); ++i) same = same && std::stod(f[i + 1]) == state[names[i]].toDouble();
            found = found || same;
        }
        EXPECT_TRUE(found) << time << " " << late.Last(base + "state");
    }
}

// The alarms' events go to the event topic beside the recording's own, with the rule and value.
TEST_F(LogFeed, AlarmEventsGoToTheEventTopic)
{
    Broker broker(BrokerConfig(folder.Path()));
    // Subscribed before the logger starts, so that recording_started is not missed.
    MqttListener listener(broker.Port(), "kestrov/alarmed/event");
    auto sim = Sim("COM1", {"--rate", "20", "--point"});
    // The first rule only reports. The second must hold for 500 ms and then ends the run, so no
    // signal is needed before the Wait below.
    auto log = Log({"--port", "COM1", "--mqtt", broker.Url(), "--mqtt-id", "alarmed", "--alarm", "voltage>1",
                    "--stop-when", "voltage>2 for 500ms"});
    ASSERT_EQ(log->Wait(), 0) << ReadWholeFile(PathOf("log.err"));
    // Builds the list anew from all that has arrived, as pairs of event name and message, so it
    // can be polled.
    const auto Events = [&] {
        std::vector<std::pair<std::string, std::string>> events;
        for (const ReceivedMessage& m : listener.On("kestrov/alarmed/event")) {
            const QJsonObject event = Json(m.payload);
            events.emplace_back(event["event"].toString().toStdString(), event["message"].toString().toStdString());
        }
        return events;
    };
    // The logger has ended, but its last events may still be on their way through the broker.
    // Stopping here on fewer than five also keeps the indexes 1 and 3 below in range.
    ASSERT_TRUE(listener.WaitFor([&](auto&) { return Events().size() >= 5; })) << Events().size();
    const auto events = Events();
    std::vector<std::string> names;
    for (const auto& [name, message] : events) names.push_back(name);
    // Two rules give two alarm_on events: voltage>1 at once, then the stop rule when its hold is
    // over, directly before the stop it causes.
    EXPECT_EQ(names, (std::vector<std::string>{"recording_started", "alarm_on", "alarm_on", "stop", "recording_stopped"}));
    // rfind with position 0 can match only at the start, so this asks whether the message begins
    // with the rule.
    EXPECT_EQ(events[1].second.rfind("voltage>1: event at ", 0), 0u) << events[1].second;
    EXPECT_EQ(events[3].second.rfind("voltage>2 for 500ms: stop at ", 0), 0u) << events[3].second;
    EXPECT_TRUE(Contains(ReadWholeFile(PathOf("log.events.csv")), ",stop,voltage>2 for 500ms: stop,"));
}

TEST_F(LogFeed, KilledLoggerLeavesItsWillAndEveryReadingGoesOutAtIntervalZero)
{
    Broker broker(BrokerConfig(folder.Path()));
    MqttListener listener(broker.Port());
    auto sim = Sim("COM1", {"--baud", "115200", "--point"});
    auto log = Log({"--port", "COM1", "--speed", "115200", "--mqtt", broker.Url(), "--mqtt-id", "fast",
                    "--mqtt-interval", "0", "--duration", "3s"});
    ASSERT_EQ(log->Wait(), 0) << ReadWholeFile(PathOf("log.err"));
    const std::size_t rows = Rows(PathOf("log.csv")).size();
    // More than 1000 rows in 3 s is over 333 readings a second, so the equality below is tested
    // under load and not on a trickle.
    EXPECT_GT(rows, 1000u);
    // The states were sent before "offline", so waiting for it first keeps the count below from
    // coming too early.
    ASSERT_TRUE(listener.WaitForPayload("kestrov/fast/status", "offline"));
    EXPECT_EQ(listener.On("kestrov/fast/state").size(), rows);

    auto killed = Log({"--port", "COM1", "--speed", "115200", "--mqtt", broker.Url(), "--mqtt-id", "killed"}, "killed");
    // The will is handed to the broker when the logger connects. Killed before that, it would
    // leave nothing to publish.
    ASSERT_TRUE(listener.WaitForPayload("kestrov/killed/status", "online"));
    // SIGKILL cannot be caught, so the logger has no chance to say goodbye: the "offline" awaited
    // below has to come from the broker, as the last will. The exit status is 128 + 9 = 137.
    killed->Signal(SIGKILL);
    EXPECT_EQ(killed->Wait(), 128 + SIGKILL);
    EXPECT_TRUE(listener.WaitForPayload("kestrov/killed/status", "offline"));
}

TEST_F(LogFeed, EightLoggersOnOneBrokerKeepTheirOwnTopics)
{
    Broker broker(BrokerConfig(folder.Path()));
    MqttListener listener(broker.Port());
    std::vector<std::unique_ptr<SimProcess>> sims;
    std::vector<std::unique_ptr<ToolProcess>> logs;
    for (int i = 1; i <= 8; ++i) {
        const std::string name = "M" + std::to_string(i);
        // Each meter sends its own current: 0,00i A.
        const std::string sequence = PathOf(name + ".seq");
        // Meter 3 sends 12,34V0,003A, for example, so its states must show 0.003. The temporary
        // stream closes at the end of the statement, which puts the text in the file before the
        // simulator starts.
        std::ofstream(sequence) << "12,34V0,00" << i << "A";
        sims.push_back(Sim(name, {"--sequence", sequence, "--rate", "20"}));
        // The port is given as a path because the short names stop at COM4.
        logs.push_back(Log({"--port", PathOf("ports/" + name), "--mqtt", broker.Url(), "--mqtt-id", "meter-" + name,
                            "--mqtt-interval", "0.2"},
                           name));
    }
    // All eight must have published twice before the first one is stopped, so they are known to
    // have shared the broker. It also keeps the loop over states below from passing on an empty
    // list.
    for (int i = 1; i <= 8; ++i)
        ASSERT_TRUE(listener.WaitFor([&](auto&) { return listener.On("kestrov/meter-M" + std::to_string(i) + "/state").size() >= 2; }));
    for (auto& log : logs) {
        log->Signal(SIGTERM);
        EXPECT_EQ(log->Wait(), 0);
    }
    for (int i = 1; i <= 8; ++i) {
        const std::string base = "kestrov/meter-M" + std::to_string(i) + "/";
        EXPECT_TRUE(Contains(Json(listener.Last(base + "meta"))["port"].toString().toStdString(), "/ports/M" + std::to_string(i)));
        // Every state is checked, not just the last: one message on a wrong topic shows up as
        // another meter's current. The comparison allows a few last bits, since 0.001 * i need not
        // equal the parsed decimal exactly.
        for (const auto& m : listener.On(base + "state"))
            EXPECT_DOUBLE_EQ(Json(m.payload)["current_A"].toDouble(), 0.001 * i) << base;
    }
}

TEST_F(LogFeed, MetricsCountTheLinesMalformedCharacters)
{
    PtyDevice line("COM1");
    const int metricsPort = FreeLocalPort();
    auto log = Log({"--port", "COM1", "--metrics", std::to_string(metricsPort)}, "noisy");
    // Fetches the page anew on each call. A failed fetch or an absent counter gives -1, which can
    // pass neither for zero errors nor for three.
    const auto errors = [&] {
        std::string text;
        if (FILE* pipe = ::popen(("curl -sf http://127.0.0.1:" + std::to_string(metricsPort) + "/metrics").c_str(), "r")) {
            char buffer[4096];
            for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
            ::pclose(pipe);
        }
        // The leading line end ties the match to the start of a line, so a comment line that
        // mentions the counter is passed over. The value follows the "} " that closes the labels.
        const auto at = text.find("\nkestrov_line_errors_total{meter=");
        const auto value = text.find("} ", at);
        return at == std::string::npos || value == std::string::npos ? -1.0 : std::stod(text.substr(value + 2));
    };
    Feed(line, 5, PathOf("noisy.csv"));
    // The first "A" closed the reading the start joined: the display flags it, but it is no
    // fault of the line, and a clean line counts none.
    EXPECT_EQ(errors(), 0);
    line.Send("12,34V#1,000A");  // one character no meter sends
    // With the "#" above, x and y make three characters that belong to no reading.
    line.Send("xy");
    // The count covers everything received so far once it holds these three.
    EXPECT_TRUE(WaitUntil([&] { return errors() >= 3; })) << errors();
    // The wait accepts three or more; this second fetch pins it to exactly three, so the
    // well-formed rest of the "#" reading must not have been counted.
    EXPECT_EQ(errors(), 3);
    log->Signal(SIGINT);
    EXPECT_EQ(log->Wait(), 0);
}

TEST_F(LogFeed, BrokerGoneOrRefusingLeavesTheRecordingWhole)
{
    Run("mosquitto_passwd -b -c passwords meter secret");
    // A password that does not match the one stored above, so the broker refuses the login. The
    // text is looked for in standard error at the end.
    std::ofstream(PathOf("wrong")) << "guess\n";
    Run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 -subj /CN=TestCA "
        "-keyout ca.key -out ca.crt");
    // Signed by the very CA the logger is given, but issued for another host. The chain is
    // therefore good and only the host name can make verification fail.
    Run("openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj /CN=other -keyout other.key "
        "-out other.csr && printf 'subjectAltName=DNS:elsewhere.invalid' > other.ext && openssl x509 -req -in "
        "other.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 1 -extfile other.ext -out other.crt");
    BrokerConfig plain(folder.Path());
    BrokerConfig locked(folder.Path());
    locked.passwordFile = PathOf("passwords");
    BrokerConfig tls(folder.Path());
    tls.caFile = PathOf("ca.crt");
    tls.certFile = PathOf("other.crt");
    tls.keyFile = PathOf("other.key");
    // The configurations are held by pointer and must outlive the loop. `said` is the text that
    // has to appear exactly once in the logger's standard error.
    const struct {
        const char* name;
        BrokerConfig* config;
        std::vector<std::string> options;
        const char* said;
    } cases[] = {
        {"restarted", &plain, {}, "went away"},
        {"refused", &locked, {"--mqtt-user", "meter", "--mqtt-password-file", PathOf("wrong")},
         "refused the login: not authorised. Check --mqtt-user and the password file"},
        {"mismatched", &tls, {"--mqtt-ca", PathOf("ca.crt")}, "certificate verify failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Broker broker(*c.config);
        // The test writes the line itself instead of using a simulator, so it knows that exactly
        // 50 readings were sent.
        PtyDevice line("COM1");
        std::vector<std::string> arguments{"--port", "COM1", "--mqtt", broker.Url(), "--mqtt-id", c.name};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        auto log = Log(arguments, c.name);
        const std::string csv = PathOf(std::string(c.name) + ".csv");
        if (std::string(c.name) == "restarted") {
            MqttListener listener(broker.Port());
            // The logger must have been connected before the broker is killed, or there would be
            // no connection to report as gone.
            ASSERT_TRUE(listener.WaitForPayload("kestrov/restarted/status", "online"));
            broker.Kill();
            // All 50 readings are sent and recorded while there is no broker at all.
            Feed(line, 50, csv);
            broker.Start();
            // The first listener lost its connection with the broker, so a new one is needed.
            MqttListener again(broker.Port());
            EXPECT_TRUE(again.WaitForPayload("kestrov/restarted/status", "online", 20s));
            // 1.049 is the last of the 50 currents, 1000 + 49. Nothing is sent after the restart,
            // so the logger has to publish the newest reading it took while the broker was away.
            EXPECT_TRUE(again.WaitFor([&](auto&) { return Contains(again.Last("kestrov/restarted/state"), "\"current_A\":1.049"); }));
        } else {
            Feed(line, 50, csv);
            ASSERT_TRUE(WaitUntil([&] { return Contains(ReadWholeFile(PathOf(std::string(c.name) + ".err")), c.said); }, 15s));
        }
        log->Signal(SIGINT);
        EXPECT_EQ(log->Wait(), 0);
        // Exactly 50: Feed would also have been content with more, such as rows written twice.
        EXPECT_EQ(Rows(csv).size(), 50u);
        const std::string said = ReadWholeFile(PathOf(std::string(c.name) + ".err"));
        // Once only: a message repeated at each new attempt to connect would be counted again.
        EXPECT_EQ(Count(said, c.said), 1u) << said;
        EXPECT_FALSE(Contains(said, "guess")) << said;
    }
}

}  // namespace

namespace {

// Only parsing is tested, so the files named here need not exist. Several values are derived:
// mqtts without a port gives 8883, "bench 1!" loses its space and mark, --ha-prefix alone turns
// discovery on, and a bare metrics port gets the loopback address.
TEST(LogFeedOptions, AcceptedAndRefused)
{
    const auto parsed = ParseLogOptions({"--port", "COM1", "--mqtt", "mqtts://broker.lan", "--mqtt-id", "bench 1!",
                                         "--mqtt-prefix", "lab/kestrov", "--mqtt-interval", "0.5", "--mqtt-user", "meter",
                                         "--mqtt-password-file", "pw", "--mqtt-ca", "ca.crt", "--ha-prefix", "ha",
                                         "--metrics", "9464", "--format", "influx"});
    // A refused command line must stop the test here, since f.mqtt is dereferenced below.
    ASSERT_EQ(parsed.error, "");
    const LogFeedOptions& f = parsed.options.feed;
    EXPECT_EQ(f.mqtt->port, 8883);
    EXPECT_EQ(f.id, "bench1");
    EXPECT_EQ(f.prefix, "lab/kestrov");
    EXPECT_EQ(f.interval, std::chrono::milliseconds(500));
    EXPECT_TRUE(f.discovery);
    EXPECT_EQ(f.discoveryPrefix, "ha");
    EXPECT_EQ(f.metrics, "127.0.0.1:9464");
    EXPECT_EQ(parsed.options.format, LogFormat::Influx);

    // Each message is compared whole, not in part. Byte positions count from 1: after the three
    // bytes of "lab" or "ha/", the offending character starts at byte 4.
    const struct {
        std::vector<std::string> arguments;
        const char* error;
    } bad[] = {
        {{"--mqtt", "tcp://broker"}, "--mqtt must be mqtt://HOST[:PORT] or mqtts://HOST[:PORT], not 'tcp://broker'"},
        {{"--mqtt", "mqtt://broker:0"}, "--mqtt's port must be a number from 1 to 65535, not '0'"},
        {{"--mqtt-interval", "2"}, "the --mqtt-... and --ha-... options need --mqtt URL"},
        {{"--mqtt", "mqtt://b", "--mqtt-interval", "-1"}, "--mqtt-interval must be seconds such as 1, 0.5 or 0 (every reading), not '-1'"},
        {{"--mqtt", "mqtt://b", "--mqtt-id", "!!"}, "--mqtt-id needs letters, digits, _ or -, not '!!'"},
        {{"--mqtt", "mqtt://b", "--mqtt-prefix", "a/#"}, "--mqtt-prefix: a topic prefix cannot hold + or # ('a/#')"},
        {{"--mqtt", "mqtt://b", "--mqtt-prefix", "lab\x7f"},
         "--mqtt-prefix: a topic prefix cannot hold the control character U+007F (byte 4) ('lab\\x7f')"},
        {{"--mqtt", "mqtt://b", "--ha-prefix", "ha/\xed\xa0\x80"},
         "--ha-prefix: a topic prefix cannot hold the UTF-16 surrogate U+D800 (byte 4) ('ha/\\xed\\xa0\\x80')"},
        {{"--mqtt", "mqtt://b", "--mqtt-interval", "0.0001"},
         "--mqtt-interval must be 0 (every reading) or at least 0.01 seconds, not '0.0001'"},
        {{"--mqtt", "mqtt://b", "--mqtt-interval", "nan"},
         "--mqtt-interval must be seconds such as 1, 0.5 or 0 (every reading), not 'nan'"},
        {{"--mqtt", "mqtt://b", "--mqtt-password-file", "pw"}, "--mqtt-password-file needs --mqtt-user"},
        {{"--mqtt", "mqtt://b", "--mqtt-ca", "ca.crt"}, "--mqtt-ca, --mqtt-cert and --mqtt-key need an mqtts:// broker"},
        {{"--mqtt", "mqtts://b", "--mqtt-cert", "c.crt"}, "--mqtt-cert and --mqtt-key go together"},
        {{"--metrics", "localhost"}, "--metrics must be [ADDRESS:]PORT such as 127.0.0.1:9464, not 'localhost'"},
        {{"--mqtt-password", "secret"}, "unknown option '--mqtt-password'"},
    };
    for (const auto& b : bad) {
        // A valid port comes first, so that the missing port is not the error reported.
        std::vector<std::string> arguments{"--port", "COM1"};
        arguments.insert(arguments.end(), b.arguments.begin(), b.arguments.end());
        EXPECT_EQ(ParseLogOptions(arguments).error, b.error) << b.arguments.front();
    }
}

TEST_F(LogFeed, BadFeedValuesExitTwoWithTheUsageLine)
{
    ToolLaunch launch;
    launch.arguments = {"--port", "COM1", "--mqtt", "mqtt://127.0.0.1:1", "--mqtt-user", "u", "--mqtt-password-file",
                        PathOf("missing")};
    launch.stderrFile = PathOf("err");
    ToolProcess log("kestrov-log", launch);
    EXPECT_EQ(log.Wait(), 2);
    // Status 2 also stands for a port that cannot be opened, and there is no meter here, so the
    // text is what proves the cause.
    EXPECT_TRUE(Contains(ReadWholeFile(PathOf("err")), "cannot read the MQTT password file")) << ReadWholeFile(PathOf("err"));
    launch.arguments = {"--port", "COM1", "--mqtt-interval", "x"};
    ToolProcess bad("kestrov-log", launch);
    EXPECT_EQ(bad.Wait(), 2);
    EXPECT_TRUE(Contains(ReadWholeFile(PathOf("err")), "Usage: kestrov-log"));
}

// The files given are read only when they are regular files, and the topics must fit MQTT: each
// refusal comes at once, before the port opens, names the file or the option, and exits 2. A FIFO
// held kestrov-log for ever (deaf to Ctrl-C), a link to a device was read as the password.
TEST_F(LogFeed, FilesAndTopicsItCannotUseAreRefusedAtOnce)
{
    // `long` is 5000 letters without a line end, so its first line passes the 4096 byte limit.
    // ca.crt is a regular file but no certificate, which is enough for cases that must be refused
    // for the other file.
    Run("mkfifo fifo && mkdir folder && ln -s /dev/zero zero && head -c 5000 /dev/zero | tr '\\0' p > long && "
        "printf 'x\\n' > ca.crt");
    const std::string fifo = PathOf("fifo");
    const std::string give = ". Give --mqtt-password-file a readable file whose first line is the password";
    const std::string tlsHint = ". Check --mqtt-ca, --mqtt-cert and --mqtt-key";
    // The last case adds up as "kestrov/" (8 bytes), the id (70000) and "/status" (7), which makes
    // 70015. An MQTT topic can hold at most 65535.
    const struct {
        std::vector<std::string> options;
        std::string said;
    } cases[] = {
        {{"--mqtt-password-file", fifo},
         "cannot read the MQTT password file " + fifo + ": it is a FIFO (named pipe), not a regular file" + give},
        {{"--mqtt-password-file", PathOf("zero")},
         "cannot read the MQTT password file " + PathOf("zero") + ": it is a character device, not a regular file"},
        {{"--mqtt-password-file", PathOf("folder")},
         "cannot read the MQTT password file " + PathOf("folder") + ": it is a folder, not a regular file"},
        {{"--mqtt-password-file", PathOf("long")},
         "the first line of the MQTT password file " + PathOf("long") + " is longer than 4096 bytes"},
        {{"--mqtt-ca", fifo},
         "cannot use " + fifo + " as the MQTT feed's TLS CA file: it is a FIFO (named pipe), not a regular file" + tlsHint},
        {{"--mqtt-cert", fifo, "--mqtt-key", PathOf("ca.crt")}, "cannot use " + fifo + " as the MQTT feed's TLS certificate"},
        {{"--mqtt-cert", PathOf("ca.crt"), "--mqtt-key", PathOf("folder")}, "TLS key file: it is a folder"},
        {{"--mqtt-id", std::string(70000, 'm')},
         "the MQTT feed's topics cannot be published: the meter id (70000 bytes) makes topics of 70015 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        ToolLaunch launch;
        const bool tls = c.options.front() != "--mqtt-password-file" && c.options.front() != "--mqtt-id";
        launch.arguments = {"--port", "COM1", "--mqtt", tls ? "mqtts://127.0.0.1:1" : "mqtt://127.0.0.1:1",
                            "--mqtt-user", "u"};
        launch.arguments.insert(launch.arguments.end(), c.options.begin(), c.options.end());
        launch.stderrFile = PathOf("err");
        ToolProcess log("kestrov-log", launch);
        // The limit matters for the FIFO: opening one for reading blocks until a writer comes, and
        // none ever does here.
        EXPECT_EQ(log.Wait(10s), 2);
        EXPECT_TRUE(Contains(ReadWholeFile(PathOf("err")), c.said)) << ReadWholeFile(PathOf("err"));
    }
}

}  // namespace
