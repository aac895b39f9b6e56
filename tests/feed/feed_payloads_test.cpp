// The feed's settings and messages without a broker: addresses, ids, the state against the
// recording's row, and Home Assistant's configs.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cerrno>
#include <cstdio>
#include <fstream>

#include "feed/feed_payloads.h"
#include "feed/feed_settings.h"
#include "platform/posix/fault_hook.h"

namespace {

// Calls the settings parsers and payload builders directly and compares their results with fixed
// values. The parsers return an optional and fill an error text, while the functions ending in
// Problem return an empty string for what they accept. JSON payloads go through Parse, which
// records a failure for malformed text and still returns an object. The file-reading test alone
// shares state: it sets two globals before it installs a hook that reads them.
QJsonObject Parse(const std::string& text)
{
    QJsonParseError error{};
    // On malformed text the document is null and object() gives an empty object, so the caller's
    // own checks go on and fail too. The check below is an EXPECT because gtest's ASSERT macros
    // need a function returning void.
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << text;
    return document.object();
}

TEST(FeedSettings, BrokerAddresses)
{
    const struct {
        const char* url;
        bool tls;
        const char* host;
        int port;
    } good[] = {
        {"mqtt://broker", false, "broker", 1883},
        {"mqtts://broker.lan", true, "broker.lan", 8883},
        {"mqtt://10.0.0.5:1884/", false, "10.0.0.5", 1884},
        {"mqtts://[::1]:8884", true, "::1", 8884},
        {"mqtt://[fe80::1]", false, "fe80::1", 1883},
    };
    for (const auto& g : good) {
        std::string error;
        const auto broker = ParseBrokerUrl(g.url, error);
        // ASSERT, since the lines below dereference the optional.
        ASSERT_TRUE(broker) << g.url << ": " << error;
        EXPECT_EQ(broker->tls, g.tls) << g.url;
        EXPECT_EQ(broker->host, g.host) << g.url;
        EXPECT_EQ(broker->port, g.port) << g.url;
    }
    // Ports 0 and 65536 lie just outside the valid 1 to 65535, and 12ab must not be read as 12. An
    // IPv6 address needs brackets, or its colons could not be told from the one before the port.
    for (const char* bad : {"broker:1883", "http://broker", "mqtt://", "mqtt://host:0", "mqtt://host:65536",
                            "mqtt://host:12ab", "mqtt://::1", "mqtt://a b", "mqtt://host;rm"}) {
        std::string error;
        EXPECT_FALSE(ParseBrokerUrl(bad, error)) << bad;
        EXPECT_NE(error, "") << bad;
    }
    // The brackets that parsing took off are put back, or the text would read ::1:1883.
    EXPECT_EQ(BrokerText({false, "::1", 1883}), "[::1]:1883");
}

TEST(FeedSettings, IdsPrefixesAndListenAddresses)
{
    // The slash separates topic levels and + and # are MQTT wildcards, so none of them may stay in
    // an id that becomes one level of a topic.
    EXPECT_EQ(CleanMeterId("bench 1/COM1+#ü"), "bench1COM1");
    // The default id joins the host name up to its first dot and the last part of the device path:
    // bench1.lab.example and COM1 give bench1-COM1.
    EXPECT_EQ(DefaultMeterId("bench1.lab.example", "COM1"), "bench1-COM1");
    EXPECT_EQ(DefaultMeterId("bench1", "/dev/serial/by-id/usb-FTDI_A10K-if00"), "bench1-usb-FTDI_A10K-if00");
    EXPECT_EQ(TopicPrefixProblem("kestrov"), "");
    EXPECT_EQ(TopicPrefixProblem("lab/kestrov"), "");
    // Besides the wildcards, an empty level is refused wherever it stands: at the start, at the
    // end or between two slashes.
    for (const char* bad : {"", "a/+", "#", "/a", "a/", "a//b"}) EXPECT_NE(TopicPrefixProblem(bad), "") << bad;

    const struct {
        const char* text;
        // A port alone, with or without its colon, means loopback, so other machines are served
        // only when an address is given.
        const char* address;
    } listen[] = {{"9464", "127.0.0.1:9464"},
                  {":9464", "127.0.0.1:9464"},
                  {"0.0.0.0:9100", "0.0.0.0:9100"},
                  {"[::1]:9100", "[::1]:9100"}};
    for (const auto& l : listen) {
        std::string error;
        // value_or turns a refusal into a plain mismatch with "none" instead of a read of an empty
        // optional.
        EXPECT_EQ(ParseListenAddress(l.text, error).value_or("none"), l.address) << l.text;
    }
    for (const char* bad : {"", "host", "host:", "1.2.3.4:99999", ":-1"}) {
        std::string error;
        EXPECT_FALSE(ParseListenAddress(bad, error)) << bad;
    }
}

// A topic MQTT refuses is never published: libmosquitto rejects it without a word, so the feed
// must refuse it at its start, naming the character.
TEST(FeedSettings, PrefixesFollowMqttsTopicRules)
{
    using namespace std::string_literals;
    // The literal is split after \xbc because a hex escape takes in every hex digit that follows,
    // and the c of "che" is one.
    EXPECT_EQ(TopicPrefixProblem("lab/k\xc3\xbc" "che/\xf0\x9f\x94\x8b"), "");  // UTF-8 beyond ASCII is fine
    const struct {
        // A std::string, so that the NUL row keeps its 5 bytes. As a char pointer it would end at
        // the NUL and be the valid prefix lab.
        std::string prefix;
        const char* said;
    } bad[] = {
        {"lab\x7f", "the control character U+007F (byte 4)"},
        {"lab\xc2\x85", "the control character U+0085 (byte 4)"},
        {"lab\tx", "the control character U+0009 (byte 4)"},
        {"lab\0x"s, "NUL (byte 4)"},
        {"lab\xff", "bytes that are not UTF-8 text (byte 4)"},
        {"lab\xc3", "bytes that are not UTF-8 text (byte 4)"},
        {"lab\xc0\xaf", "bytes that are not UTF-8 text (byte 4)"},      // an overlong '/'
        {"lab\xf4\x90\x80\x80", "bytes that are not UTF-8 text (byte 4)"},  // beyond U+10FFFF
        {"lab\xed\xa0\x80", "the UTF-16 surrogate U+D800 (byte 4)"},
        {"lab\xef\xbf\xbf", "the non-character U+FFFF (byte 4)"},
        {"lab\xef\xb7\x90", "the non-character U+FDD0 (byte 4)"},
        {"lab\xf0\x9f\xbf\xbe", "the non-character U+1FFFE (byte 4)"},
        {std::string(MaxTopicBytes + 1, 'a'), "at most 65535 bytes long, not 65536"},
    };
    // Bytes are counted from 1 and a bad sequence is placed by its first byte: lab fills bytes 1
    // to 3, so the faults after it are at byte 4.
    for (const auto& b : bad) {
        const std::string problem = TopicPrefixProblem(b.prefix);
        EXPECT_NE(problem.find(b.said), std::string::npos) << problem;
    }
}

TEST(FeedSettings, TheLongestTopicMustFit)
{
    EXPECT_EQ(FeedTopicsProblem("kestrov", "bench1-COM1"), "");
    EXPECT_EQ(FeedTopicsProblem("kestrov", "bench1-COM1", "homeassistant"), "");
    // kestrov/ID/status is 15 bytes beside the id; the discovery configs' topics are 44.
    const std::string fits(MaxTopicBytes - 15, 'm');
    // 65520 bytes of id and 15 around it make exactly 65535, the limit; the next check adds one
    // byte and goes over.
    EXPECT_EQ(FeedTopicsProblem("kestrov", fits), "");
    EXPECT_EQ(FeedTopicsProblem("kestrov", fits + "m"),
              "the meter id (65521 bytes) makes topics of 65536 bytes, and MQTT allows at most 65535; shorten the "
              "meter id or the topic prefix");
    // The same id fails once discovery is on: 65520 + 44 = 65564 bytes.
    EXPECT_NE(FeedTopicsProblem("kestrov", fits, "homeassistant"), "");
    EXPECT_NE(FeedTopicsProblem("kestrov", std::string(70000, 'm')), "");
    EXPECT_NE(FeedTopicsProblem("kestrov", "bench 1"), "");
    EXPECT_NE(FeedTopicsProblem("kestrov", ""), "");
    // A bad prefix is told in the words of TopicPrefixProblem. For the discovery prefix the same
    // words get a lead-in, so that the user knows which of the two to change.
    EXPECT_EQ(FeedTopicsProblem("lab\x7f", "m1"), TopicPrefixProblem("lab\x7f"));
    EXPECT_EQ(FeedTopicsProblem("kestrov", "m1", "ha#"), "the discovery prefix: a topic prefix cannot hold + or #");
}

// The files the feed reads (the TLS files, kestrov-log's password file) are read through the
// system-call seam: a failing look or read is told in the system's words.
posix::Call failing = posix::Call::Open;
// The hook's signature has no room for a test's own data, so the call to fail and its errno value
// are kept in globals.
int failingError = 0;
// Returns the errno value the chosen call is to fail with, and 0 for other calls, which lets them
// go ahead.
int FailOne(posix::Call call, int, unsigned long) { return call == failing ? failingError : 0; }

TEST(FeedSettings, AFileItCannotReadIsToldInWords)
{
    const std::string path = testing::TempDir() + "/feed_file_start";
    // The unnamed stream is destroyed at the end of this statement, which writes the text out
    // before the reads below.
    std::ofstream(path) << "secret";
    std::string why;
    EXPECT_EQ(ReadFileStart(path, 3, why), "sec");
    // The limit is inclusive: the file's 6 bytes pass at 6 and fail at 5. The message gives the
    // limit in whole MiB, hence the 0.
    EXPECT_EQ(ReadableFileProblem(path, 6), "");
    EXPECT_EQ(ReadableFileProblem(path, 5), "it is larger than 0 MiB");
    const struct {
        posix::Call call;
        int error;
        const char* said;
    } cases[] = {
        {posix::Call::Stat, EACCES, "Permission denied"},
        {posix::Call::Open, EMFILE, "Too many open files"},
        {posix::Call::Read, EIO, "Input/output error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        failing = c.call;
        failingError = c.error;
        // Cleared so that the words of the case before cannot pass for this one's.
        why.clear();
        // The hook is in place for this one call and gone before the checks, so that it fails
        // nothing else.
        posix::SetHook(&FailOne);
        const auto start = ReadFileStart(path, 3, why);
        posix::SetHook(nullptr);
        EXPECT_FALSE(start.has_value());
        EXPECT_EQ(why, c.said);
    }
    std::remove(path.c_str());
}

TEST(FeedPayloads, StateIsTheRecordingsRowWithSamples)
{
    TimedReading reading{"12,34", "1,234", {}, std::chrono::system_clock::time_point{}, false};
    const RowValues values{1.25, 0.000123, 0.00152};
    std::string row;
    // The expected object comes from the recording's own row writer, so a field added to the row
    // but not to the state makes this test fail. The sample count is the one difference allowed.
    AppendRow(row, RecordFormat::JsonLines, reading, values);
    const QJsonObject state = Parse(StateJson(reading, values, 4));
    QJsonObject expected = Parse(row);
    expected["samples"] = 4;
    EXPECT_EQ(state, expected);
    EXPECT_DOUBLE_EQ(state["voltage_V"].toDouble(), 12.34);
    EXPECT_DOUBLE_EQ(state["resistance_ohm"].toDouble(), 12.34 / 1.234);

    // With no current the resistance would be a division by zero, and JSON has no number for
    // infinity, so the field is null.
    reading = TimedReading{"12,34", "0,000", {}, std::chrono::system_clock::time_point{}, false};
    EXPECT_TRUE(Parse(StateJson(reading, values, 1))["resistance_ohm"].isNull());
}

TEST(FeedPayloads, MetaAndEventsAreJsonWhateverTheText)
{
    // The quotes and the newline would break the JSON if they went in unescaped; parsing must give
    // back the same text.
    FeedMeta meta{"kestrov-log", "1.3", "COM1", "/dev/tty\"USB0\"\n", 115200, "bench1"};
    const QJsonObject m = Parse(MetaJson(meta));
    EXPECT_EQ(m["device"].toString(), "/dev/tty\"USB0\"\n");
    EXPECT_EQ(m["speed"].toInt(), 115200);
    const QJsonObject e = Parse(EventJson("meter_lost", "COM1 \\ went\taway", std::chrono::system_clock::now()));
    EXPECT_EQ(e["event"].toString(), "meter_lost");
    EXPECT_EQ(e["message"].toString(), "COM1 \\ went\taway");
    EXPECT_TRUE(e["time"].toString().contains('T'));
}

TEST(FeedPayloads, HomeAssistantConfigs)
{
    FeedSettings settings;
    settings.meterId = "bench1-COM1";
    settings.prefix = "lab";
    settings.discoveryPrefix = "ha";
    settings.meta.version = "1.3";
    const auto configs = DiscoveryConfigs(settings);
    // ASSERT, because the loop indexes the five expected rows by the number of configs. The order
    // of the configs counts as well.
    ASSERT_EQ(configs.size(), 5u);
    const struct {
        const char* key;
        const char* unit;
        // Null means that the config must leave device_class out altogether, as for charge.
        const char* deviceClass;
        const char* stateClass;
        const char* field;
    } expected[] = {{"voltage", "V", "voltage", "measurement", "voltage_V"},
                    {"current", "A", "current", "measurement", "current_A"},
                    {"power", "W", "power", "measurement", "power_W"},
                    {"energy", "Wh", "energy", "total_increasing", "energy_Wh"},
                    {"charge", "Ah", nullptr, "total_increasing", "charge_Ah"}};
    for (std::size_t i = 0; i < configs.size(); ++i) {
        const auto& e = expected[i];
        EXPECT_EQ(configs[i].topic, std::string("ha/sensor/kestrov_bench1-COM1/") + e.key + "/config");
        // Retained, so that a Home Assistant that starts after the feed still gets the configs
        // from the broker.
        EXPECT_TRUE(configs[i].retain);
        const QJsonObject c = Parse(configs[i].payload);
        EXPECT_EQ(c["unique_id"].toString().toStdString(), std::string("kestrov_bench1-COM1_") + e.key);
        EXPECT_EQ(c["state_topic"].toString(), "lab/bench1-COM1/state");
        EXPECT_EQ(c["unit_of_measurement"].toString().toStdString(), e.unit);
        EXPECT_EQ(c["state_class"].toString().toStdString(), e.stateClass);
        // The template names a field of the state's JSON, so renaming a field there without
        // changing it here would leave the sensor without a value.
        EXPECT_EQ(c["value_template"].toString().toStdString(), std::string("{{ value_json.") + e.field + " }}");
        if (e.deviceClass) EXPECT_EQ(c["device_class"].toString().toStdString(), e.deviceClass);
        else EXPECT_FALSE(c.contains("device_class"));
        const QJsonObject availability = c["availability"].toArray().at(0).toObject();
        EXPECT_EQ(availability["topic"].toString(), "lab/bench1-COM1/status");
        // The same identifier in each config makes Home Assistant group the five sensors under one
        // device.
        EXPECT_EQ(c["device"].toObject()["identifiers"].toArray().at(0).toString(), "kestrov_bench1-COM1");
    }
    EXPECT_EQ(DiscoveryStatusTopic(settings), "ha/status");
}

}  // namespace
