// The MQTT feed against a real mosquitto started by the test: what a late subscriber finds, the
// line's changes and events, Home Assistant's configs, every reading at an interval of zero, and
// the faults: a broker away, killed and restarted, refusing the login, failing the TLS check.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "feed/mqtt_feed.h"
#include "tests/support/broker.h"
#include "tests/support/run_folder.h"
#include "tests/support/wait.h"

namespace {

using namespace std::chrono_literals;

QJsonObject Json(const std::string& text) { return QJsonDocument::fromJson(QByteArray::fromStdString(text)).object(); }

TimedReading Reading(const std::string& voltage, const std::string& current, std::chrono::milliseconds at)
{
    static const auto zero = std::chrono::steady_clock::now();
    return {voltage, current, zero + at, std::chrono::system_clock::now(), false};
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class Feed : public ::testing::Test {
protected:
    RunFolder folder{false};

    FeedSettings Settings(int port, std::chrono::milliseconds interval = 100ms) const
    {
        FeedSettings s;
        s.broker = {false, "127.0.0.1", port};
        s.meterId = "m1";
        s.interval = interval;
        s.meta = {"kestrov-log", "1.3", "COM1", "/dev/pts/9", 19200, "bench1"};
        return s;
    }

    // Every notice the feed has given so far, appended to `said`.
    static void Drain(MqttFeed& feed, std::vector<std::string>& said)
    {
        while (auto line = feed.TakeNotice()) said.push_back(*line);
    }
    static bool NoticeWith(MqttFeed& feed, std::vector<std::string>& said, const std::string& part)
    {
        return WaitUntil([&] {
            Drain(feed, said);
            return std::any_of(said.begin(), said.end(), [&](const std::string& s) { return Contains(s, part); });
        }, 15s);
    }
    void Run(const std::string& command) const
    {
        ASSERT_EQ(std::system(("cd " + folder.Path() + " && " + command + " >/dev/null 2>&1").c_str()), 0) << command;
    }
};

TEST_F(Feed, LateSubscriberFindsStateStatusAndMetaAndTheLineChanges)
{
    Broker broker(BrokerConfig(folder.Path()));
    FeedSettings settings = Settings(broker.Port());
    settings.discovery = true;
    // The early listener tells when every topic is on the broker: only a listener that subscribes
    // after that finds them all retained (one that comes sooner gets some of them live).
    MqttListener early(broker.Port());
    auto feed = std::make_unique<MqttFeed>(settings);
    feed->TakeReading(Reading("12,34", "1,000", 0ms));
    feed->TakeReading(Reading("12,00", "2,000", 500ms));
    ASSERT_TRUE(early.WaitFor([](auto& messages) {
        std::set<std::string> topics;
        for (const auto& m : messages) topics.insert(m.topic);
        return topics.size() >= 8;  // state, status, meta, 5 configs
    }));
    ASSERT_EQ(early.Last("kestrov/m1/status"), "online");

    MqttListener late(broker.Port());
    ASSERT_TRUE(late.WaitFor([](auto& m) { return m.size() >= 8; }));
    for (const auto& m : late.Messages()) EXPECT_TRUE(m.retained) << m.topic;
    const QJsonObject state = Json(late.Last("kestrov/m1/state"));
    EXPECT_DOUBLE_EQ(state["voltage_V"].toDouble(), 12.0);
    EXPECT_DOUBLE_EQ(state["current_A"].toDouble(), 2.0);
    EXPECT_DOUBLE_EQ(state["power_W"].toDouble(), 24.0);
    EXPECT_DOUBLE_EQ(state["resistance_ohm"].toDouble(), 6.0);
    EXPECT_NEAR(state["charge_Ah"].toDouble(), 0.75 / 3600, 1e-12);
    EXPECT_EQ(state["samples"].toInt(), 2);
    EXPECT_EQ(Json(late.Last("kestrov/m1/meta"))["device"].toString(), "/dev/pts/9");
    EXPECT_TRUE(Contains(late.Last("homeassistant/sensor/kestrov_m1/energy/config"), "total_increasing"));

    // Home Assistant restarting asks for the configs again.
    const auto configsBefore = late.On("homeassistant/sensor/kestrov_m1/voltage/config").size();
    late.Publish("homeassistant/status", "online");
    EXPECT_TRUE(late.WaitFor([&](auto&) {
        return late.On("homeassistant/sensor/kestrov_m1/voltage/config").size() > configsBefore;
    }));

    feed->LineChanged(LineChange::Lost, {}, std::chrono::system_clock::now());
    EXPECT_TRUE(late.WaitForPayload("kestrov/m1/status", "waiting"));
    feed->LineChanged(LineChange::Back, {}, std::chrono::system_clock::now());
    EXPECT_TRUE(late.WaitForPayload("kestrov/m1/status", "online"));
    feed->PublishEvent("recording_stopped", "run.csv");
    ASSERT_TRUE(late.WaitFor([&](auto&) { return late.On("kestrov/m1/event").size() == 3; }));
    const auto events = late.On("kestrov/m1/event");
    EXPECT_EQ(Json(events[0].payload)["event"].toString(), "meter_lost");
    EXPECT_EQ(Json(events[1].payload)["event"].toString(), "meter_back");
    EXPECT_EQ(Json(events[2].payload)["message"].toString(), "run.csv");
    EXPECT_FALSE(events[0].retained);

    feed->Stop();
    EXPECT_TRUE(late.WaitForPayload("kestrov/m1/status", "offline"));
    EXPECT_EQ(feed->Status().state, FeedState::Stopped);
}

TEST_F(Feed, EveryReadingAtIntervalZero)
{
    Broker broker(BrokerConfig(folder.Path()));
    MqttListener listener(broker.Port(), "kestrov/m1/state");
    MqttFeed feed(Settings(broker.Port(), 0ms));
    ASSERT_TRUE(WaitUntil([&] { return feed.Status().state == FeedState::Publishing; }));
    constexpr int count = 2000;
    for (int i = 0; i < count; ++i) feed.TakeReading(Reading("5,00", std::to_string(i), std::chrono::milliseconds(i)));
    ASSERT_TRUE(listener.WaitFor([](auto& m) { return m.size() >= count; }, 20s)) << listener.Messages().size();
    const auto messages = listener.Messages();
    EXPECT_EQ(messages.size(), std::size_t{count});
    EXPECT_EQ(Json(messages.back().payload)["current_A"].toInt(), count - 1);
    EXPECT_EQ(Json(messages.back().payload)["samples"].toInt(), 1);
    EXPECT_EQ(feed.StatesDropped(), 0u);
}

// The feed's thread sleeps while no reading comes; the first one after a quiet spell must wake it
// rather than wait for the thread's next keep-alive look, seconds later.
TEST_F(Feed, StateAfterAQuietSpellGoesOutAtOnce)
{
    Broker broker(BrokerConfig(folder.Path()));
    MqttListener listener(broker.Port(), "kestrov/m1/state");
    MqttFeed feed(Settings(broker.Port(), 100ms));
    feed.TakeReading(Reading("1,00", "1,000", 0ms));
    ASSERT_TRUE(listener.WaitFor([](auto& m) { return m.size() == 1; }));
    // The quiet spell itself: longer than the interval, so that nothing is due any more.
    std::this_thread::sleep_for(400ms);
    feed.TakeReading(Reading("2,00", "1,000", 1000ms));
    EXPECT_TRUE(listener.WaitFor([](auto& m) { return m.size() == 2; }, 1500ms));
    EXPECT_EQ(Json(listener.Messages().back().payload)["voltage_V"].toDouble(), 2.0);
}

TEST_F(Feed, BrokerAwayAtStartThenKilledAndRestarted)
{
    const int port = FreeLocalPort();
    MqttFeed feed(Settings(port));
    std::vector<std::string> said;
    ASSERT_TRUE(NoticeWith(feed, said, "MQTT broker at 127.0.0.1:" + std::to_string(port) + " is not answering"));
    EXPECT_EQ(feed.Status().state, FeedState::Retrying);
    feed.TakeReading(Reading("1,00", "1,000", 0ms));

    BrokerConfig config(folder.Path());
    config.port = port;
    Broker broker(config);
    ASSERT_TRUE(NoticeWith(feed, said, "is publishing again"));
    MqttListener listener(port);
    ASSERT_TRUE(listener.WaitForPayload("kestrov/m1/status", "online"));
    // The state may follow the status: retained messages come in no set order.
    EXPECT_TRUE(listener.WaitFor([&](auto&) { return !listener.Last("kestrov/m1/state").empty(); }))
        << "the newest state kept while away";

    broker.Kill();
    ASSERT_TRUE(NoticeWith(feed, said, "went away"));
    feed.TakeReading(Reading("2,00", "1,000", 100ms));
    broker.Start();  // forgets everything: nothing is persistent
    MqttListener again(port);
    EXPECT_TRUE(again.WaitForPayload("kestrov/m1/status", "online", 40s));
    EXPECT_TRUE(again.WaitFor([&](auto&) { return Json(again.Last("kestrov/m1/state"))["voltage_V"] == 2.0; }));
    Drain(feed, said);
    // Once per outage: not again at each of its retries.
    EXPECT_EQ(std::count_if(said.begin(), said.end(), [](auto& s) { return Contains(s, "not answering"); }), 1);
}

TEST_F(Feed, RefusedLoginIsToldOnceAndRetried)
{
    Run("mosquitto_passwd -b -c passwords meter secret");
    BrokerConfig config(folder.Path());
    config.passwordFile = folder.Path() + "/passwords";
    Broker broker(config);
    FeedSettings settings = Settings(broker.Port());
    settings.user = "meter";
    settings.password = "wrong";
    {
        MqttFeed feed(settings);
        std::vector<std::string> said;
        ASSERT_TRUE(NoticeWith(feed, said, "refused the login"));
        EXPECT_EQ(said.front(), "MQTT broker at 127.0.0.1:" + std::to_string(broker.Port()) +
                                    " refused the login: not authorised. Check --mqtt-user and the password file");
        // A second attempt, after the back-off, says nothing new.
        ASSERT_TRUE(WaitUntil([&] {
            const std::string log = broker.Log();
            std::size_t n = 0;
            for (auto at = log.find("not authorised"); at != std::string::npos; at = log.find("not authorised", at + 1)) ++n;
            return n >= 2;
        }, 15s)) << broker.Log();
        Drain(feed, said);
        EXPECT_EQ(said.size(), 1u);
        EXPECT_FALSE(Contains(said.front(), "wrong"));
        EXPECT_EQ(feed.Status().state, FeedState::Retrying);
    }
    settings.password = "secret";
    MqttFeed feed(settings);
    EXPECT_TRUE(WaitUntil([&] { return feed.Status().state == FeedState::Publishing; }));
}

TEST_F(Feed, TlsChecksTheBrokersCertificate)
{
    // A throwaway CA, and two broker certificates from it: one for 127.0.0.1, one for another name.
    Run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 -subj /CN=TestCA "
        "-keyout ca.key -out ca.crt");
    for (const std::string name : {"good", "other"}) {
        const std::string san = name == "good" ? "IP:127.0.0.1" : "DNS:elsewhere.invalid";
        Run("openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj /CN=" + name + " -keyout " +
            name + ".key -out " + name + ".csr");
        Run("printf 'subjectAltName=" + san + "' > " + name + ".ext && openssl x509 -req -in " + name +
            ".csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 1 -extfile " + name + ".ext -out " + name + ".crt");
    }
    for (const std::string name : {"good", "other"}) {
        BrokerConfig config(folder.Path());
        config.caFile = folder.Path() + "/ca.crt";
        config.certFile = folder.Path() + "/" + name + ".crt";
        config.keyFile = folder.Path() + "/" + name + ".key";
        Broker broker(config);
        FeedSettings settings = Settings(broker.Port());
        settings.broker.tls = true;
        settings.caFile = folder.Path() + "/ca.crt";
        MqttFeed feed(settings);
        if (name == "good") {
            EXPECT_TRUE(WaitUntil([&] { return feed.Status().state == FeedState::Publishing; }))
                << feed.Status().words;
        } else {
            std::vector<std::string> said;
            ASSERT_TRUE(NoticeWith(feed, said, "TLS handshake with the MQTT broker at 127.0.0.1:"));
            EXPECT_TRUE(Contains(said.front(), "certificate verify failed")) << said.front();
            EXPECT_TRUE(Contains(said.front(), "Check --mqtt-ca")) << said.front();
        }
    }
}

}  // namespace
