// The MQTT feed against a real mosquitto started by the test: what a late subscriber finds, the
// line's changes and events, Home Assistant's configs, every reading at an interval of zero, and
// the faults: a broker away, killed and restarted, refusing the login, failing the TLS check,
// sending what is not MQTT, and slower than the meter; settings the feed cannot work with.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <set>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "feed/mqtt_feed.h"
#include "platform/posix/fault_hook.h"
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

// A listening TCP socket on 127.0.0.1 and a free port, with a small receive buffer when asked
// (the connections accepted from it inherit it).
int ListenLocal(int& port, int receiveBuffer = 0)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (receiveBuffer > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        throw std::runtime_error("cannot listen on 127.0.0.1");
    port = ntohs(address.sin_port);
    return fd;
}

bool WriteAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// A broker of the test's own: answers the first client's CONNECT with a CONNACK, then sends
// `then` and reads whatever comes until it is dropped.
class ScriptedBroker {
public:
    explicit ScriptedBroker(std::string then) : then_(std::move(then)), listen_(ListenLocal(port_))
    {
        thread_ = std::thread([this] { Serve(); });
    }
    ~ScriptedBroker()
    {
        done_ = true;
        thread_.join();
        ::close(listen_);
    }
    int Port() const { return port_; }

private:
    void Serve()
    {
        pollfd waiting{listen_, POLLIN, 0};
        while (!done_ && ::poll(&waiting, 1, 50) <= 0) {
        }
        if (done_) return;
        const int client = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        bool answered = false;
        char buffer[4096];
        for (pollfd line{client, POLLIN, 0}; !done_;) {
            if (::poll(&line, 1, 50) <= 0) continue;
            if (::recv(client, buffer, sizeof buffer, 0) <= 0) break;
            const std::string connack("\x20\x02\x00\x00", 4);
            if (!answered) WriteAll(client, (connack + then_).data(), connack.size() + then_.size());
            answered = true;
        }
        ::close(client);
    }

    const std::string then_;
    int port_ = 0;
    const int listen_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// Between the feed and a broker: passes everything on both ways, except that while held it reads
// nothing from the feed, as a broker slower than the meter. Its receive buffer has a set size
// (ProxyBuffer), which the system then never grows.
class HoldingProxy {
public:
    static constexpr int ProxyBuffer = 65536;
    explicit HoldingProxy(int brokerPort) : brokerPort_(brokerPort), listen_(ListenLocal(port_, ProxyBuffer))
    {
        thread_ = std::thread([this] { Serve(); });
    }
    ~HoldingProxy()
    {
        done_ = true;
        thread_.join();
        ::close(listen_);
    }
    int Port() const { return port_; }
    void Hold(bool on) { held_ = on; }

private:
    void Serve()
    {
        int client = -1, broker = -1;
        char buffer[16384];
        while (!done_) {
            pollfd fds[3] = {{listen_, POLLIN, 0}, {client, short(held_ ? 0 : POLLIN), 0}, {broker, POLLIN, 0}};
            if (::poll(fds, 3, 20) <= 0) continue;
            if (fds[0].revents & POLLIN) {
                Close(client, broker);
                client = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
                broker = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                sockaddr_in address{};
                address.sin_family = AF_INET;
                address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                address.sin_port = htons(static_cast<std::uint16_t>(brokerPort_));
                ::connect(broker, reinterpret_cast<sockaddr*>(&address), sizeof address);
                continue;
            }
            for (const auto& [from, to] : {std::pair{1, broker}, std::pair{2, client}}) {
                if (!(fds[from].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                const ssize_t n = ::recv(fds[from].fd, buffer, sizeof buffer, 0);
                if (n <= 0 || !WriteAll(to, buffer, static_cast<std::size_t>(n))) {
                    Close(client, broker);
                    break;
                }
            }
        }
        Close(client, broker);
    }
    static void Close(int& client, int& broker)
    {
        if (client >= 0) ::close(client);
        if (broker >= 0) ::close(broker);
        client = broker = -1;
    }

    const int brokerPort_;
    int port_ = 0;
    const int listen_;
    std::atomic<bool> held_{false};
    std::atomic<bool> done_{false};
    std::thread thread_;
};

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
    ChargeSteps steps;
    for (TimedReading reading : {Reading("12,34", "1,000", 0ms), Reading("12,00", "2,000", 500ms)}) {
        steps.Measure(reading);
        feed->TakeReading(reading);
    }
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

// What the feed cannot work with stops it at once, said in its status and a notice, and it ends
// at once: a topic MQTT refuses would have it publish nothing without a word, and libmosquitto
// opening a FIFO as a TLS file would hold its thread, and whoever ends it, for ever.
TEST_F(Feed, SettingsItCannotUseStopItAtOnce)
{
    Run("mkfifo fifo && printf x > key");
    const std::string fifo = folder.Path() + "/fifo";
    const struct {
        const char* name;
        std::function<void(FeedSettings&)> change;
        std::string said;
    } cases[] = {
        {"control character", [](FeedSettings& s) { s.prefix = "lab\x7f"; },
         "cannot start the MQTT feed: a topic prefix cannot hold the control character U+007F (byte 4)"},
        {"not UTF-8", [](FeedSettings& s) { s.prefix = "lab/\xff"; }, "bytes that are not UTF-8 text (byte 5)"},
        {"non-character", [](FeedSettings& s) { s.prefix = "\xef\xbf\xbf"; }, "the non-character U+FFFF"},
        {"long id", [](FeedSettings& s) { s.meterId = std::string(70000, 'm'); },
         "the meter id (70000 bytes) makes topics of 70015 bytes"},
        {"discovery prefix", [](FeedSettings& s) {
             s.discovery = true;
             s.discoveryPrefix = "ha\xc2\x85";
         },
         "the discovery prefix: a topic prefix cannot hold the control character U+0085"},
        {"CA FIFO", [&](FeedSettings& s) {
             s.broker.tls = true;
             s.caFile = fifo;
         },
         "cannot use " + fifo + " as the MQTT feed's TLS CA file: it is a FIFO (named pipe), not a regular file. "
         "Check --mqtt-ca, --mqtt-cert and --mqtt-key"},
        {"certificate FIFO", [&](FeedSettings& s) {
             s.broker.tls = true;
             s.certFile = fifo;
             s.keyFile = folder.Path() + "/key";
         },
         "as the MQTT feed's TLS certificate: it is a FIFO"},
        {"key folder", [&](FeedSettings& s) {
             s.broker.tls = true;
             s.certFile = folder.Path() + "/key";
             s.keyFile = folder.Path();
         },
         "as the MQTT feed's TLS key file: it is a folder, not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FeedSettings settings = Settings(FreeLocalPort());
        c.change(settings);
        const auto start = std::chrono::steady_clock::now();
        {
            MqttFeed feed(settings);
            std::vector<std::string> said;
            EXPECT_TRUE(NoticeWith(feed, said, c.said)) << (said.empty() ? "" : said.front());
            EXPECT_EQ(feed.Status().state, FeedState::Stopped);
            EXPECT_TRUE(Contains(feed.Status().words, c.said)) << feed.Status().words;
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    }
}

// The feed's wake-up and waits go through the system-call seam: a refused eventfd stops the feed
// with the system's words, and its thread is named for top and /proc.
int RefuseEventfd(posix::Call call, int, unsigned long) { return call == posix::Call::Eventfd ? EMFILE : 0; }

TEST_F(Feed, AWakeUpItCannotOpenStopsItInWords)
{
    posix::SetHook(&RefuseEventfd);
    {
        MqttFeed feed(Settings(FreeLocalPort()));
        posix::SetHook(nullptr);
        std::vector<std::string> said;
        EXPECT_TRUE(NoticeWith(feed, said, "cannot start the MQTT feed: Too many open files"));
        EXPECT_EQ(feed.Status().state, FeedState::Stopped);
    }
    posix::SetHook(nullptr);
}

TEST_F(Feed, ItsThreadIsNamed)
{
    const auto named = [] {
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
            std::ifstream comm(task.path() / "comm");
            std::string name;
            if (std::getline(comm, name) && name == "kestrov-mqtt") return true;
        }
        return false;
    };
    ASSERT_FALSE(named());
    MqttFeed feed(Settings(FreeLocalPort()));
    EXPECT_TRUE(WaitUntil(named, 5s));
}

// libmosquitto's own words for some faults are "Unknown error."; the user is told what happened.
TEST_F(Feed, ABrokerSendingWhatIsNotMqttIsToldInWords)
{
    // A PUBLISH whose topic would be longer than the packet.
    ScriptedBroker broker(std::string("\x30\x02\xff\xff", 4));
    MqttFeed feed(Settings(broker.Port()));
    std::vector<std::string> said;
    ASSERT_TRUE(NoticeWith(feed, said, "went away")) << (said.empty() ? "" : said.back());
    const std::string line = *std::find_if(said.begin(), said.end(), [](auto& s) { return Contains(s, "went away"); });
    EXPECT_EQ(line, "MQTT broker at 127.0.0.1:" + std::to_string(broker.Port()) +
                        " went away (it sent something that is not valid MQTT); the feed tries again every 1 to 30 s. "
                        "Check that the broker still runs and that the network to it is up");
}

// At most how many states the network between the feed and a held proxy can take in: the
// system's largest send buffer and the proxy's receive buffer (kernel bookkeeping counted in),
// over the least a state takes on the wire.
std::size_t StatesTheNetworkHolds()
{
    std::ifstream limits("/proc/sys/net/ipv4/tcp_wmem");
    std::size_t least = 0, initial = 0, most = 0;
    limits >> least >> initial >> most;
    return (most + 2 * HoldingProxy::ProxyBuffer) / 150;
}

// A broker slower than the meter at an interval of zero: what waits in libmosquitto stays small
// (it grew by every reading, to hundreds of megabytes); the newest state wins and goes out once the
// broker catches up, and every reading is either sent or counted as dropped. Stop sends what waits.
TEST_F(Feed, ABrokerSlowerThanTheMeterGetsTheNewestState)
{
    const std::size_t held = StatesTheNetworkHolds();
    if (held == 0 || held > 100000) GTEST_SKIP() << "the system's TCP buffers hold too much for this test: " << held;
    Broker broker(BrokerConfig(folder.Path()));
    HoldingProxy proxy(broker.Port());
    MqttListener listener(broker.Port(), "kestrov/m1/state");
    MqttFeed feed(Settings(proxy.Port(), 0ms));
    ASSERT_TRUE(WaitUntil([&] { return feed.Status().state == FeedState::Publishing; }));
    int next = 0;
    const auto meter = [&](int count, MqttFeed* to = nullptr) {
        // 20 readings a millisecond: faster than any meter, and than the broker while it is held.
        for (const int end = next + count; next < end; ++next) {
            (to ? *to : feed).TakeReading(Reading("5,00", std::to_string(next), std::chrono::milliseconds(next)));
            if (next % 20 == 19) std::this_thread::sleep_for(1ms);
        }
    };
    const auto newestArrived = [&] {
        return listener.WaitFor([&](auto& m) {
            return !m.empty() && Json(m.back().payload)["current_A"].toInt() == next - 1;
        }, 20s);
    };
    meter(100);
    ASSERT_TRUE(newestArrived());
    const std::size_t before = listener.Messages().size();

    // Twice what the network can hold, and more: the rest waited in libmosquitto.
    proxy.Hold(true);
    meter(static_cast<int>(2 * held + 20000));
    EXPECT_GT(feed.StatesDropped(), 0u);
    proxy.Hold(false);
    ASSERT_TRUE(newestArrived());
    // What the network itself held, libmosquitto's bounded queue (a few hundred) and the newest.
    EXPECT_LT(listener.Messages().size() - before, held + 1024)
        << "the broker got every reading, one after another";
    EXPECT_EQ(feed.StatesSent() + feed.StatesDropped(), std::uint64_t(next));

    proxy.Hold(true);
    meter(20000);
    proxy.Hold(false);
    const auto stopStart = std::chrono::steady_clock::now();
    feed.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - stopStart, MqttFeed::FlushLimit + 3s);
    EXPECT_TRUE(newestArrived()) << "the newest state was lost at the end";

    // A broker that takes nothing more: Stop gives up after FlushLimit (and the offline status's
    // own wait), whatever still waits.
    FeedSettings settings = Settings(proxy.Port(), 0ms);
    settings.meterId = "m2";
    MqttFeed stalled(settings);
    ASSERT_TRUE(WaitUntil([&] { return stalled.Status().state == FeedState::Publishing; }));
    proxy.Hold(true);
    meter(static_cast<int>(held + 5000), &stalled);
    const auto stalledStart = std::chrono::steady_clock::now();
    stalled.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - stalledStart, MqttFeed::FlushLimit + 3s);
}

// Events are kept for a broker that is away, a bounded number of them: those dropped beyond are
// said, once, not lost without a word.
TEST_F(Feed, EventsDroppedWhileTheBrokerIsAwayAreSaid)
{
    MqttFeed feed(Settings(FreeLocalPort()));
    std::vector<std::string> said;
    ASSERT_TRUE(NoticeWith(feed, said, "is not answering"));
    for (std::size_t i = 0; i < MqttFeed::MaxWaitingEvents + 10; ++i) feed.PublishEvent("alarm_on", std::to_string(i));
    Drain(feed, said);
    EXPECT_EQ(std::count_if(said.begin(), said.end(), [](auto& s) { return Contains(s, "the oldest are dropped"); }), 1)
        << said.back();
}

}  // namespace
