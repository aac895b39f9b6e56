#pragma once
// The live feed to an MQTT broker: one more subscriber of the reading pipeline. The reading side
// only leaves the newest state (and, when every reading is published, a bounded list of them)
// under a short lock; a thread of its own connects, publishes and retries, so a broker that is
// slow, away or refusing changes nothing for the display or the recording. That thread sleeps in
// poll() on the broker's socket and a wake-up descriptor until something falls due: the next
// state, a retry, the keep-alive; a reading wakes it only when it waits for one (nothing pending
// and the interval over), an event or Stop always does. At 1 s it wakes about once a second.
//
//   P/ID/state   retained, QoS 0, once per interval (the newest reading, `samples` since the last)
//   P/ID/status  retained, QoS 1: online, waiting (meter away), offline (the last will)
//   P/ID/meta    retained: program, version, port, device, speed, host
//   P/ID/event   QoS 1: meter lost/back, recording started/stopped, alarms
//   homeassistant/sensor/kestrov_ID/KEY/config  with discovery, again when Home Assistant starts
//
// A broker away at the start, gone mid-run, refusing the login or failing the TLS handshake is
// tried again after 1 s, doubling up to 30 s; each kind of fault is told once (TakeNotice).
// Topics MQTT would refuse and TLS files that are not regular files stop the feed at its start,
// with the reason in its status; a message the library refuses later is told the same way.
//
// What libmosquitto holds (handed over, not yet written, or not yet acknowledged) is bounded:
// beyond MaxInFlight messages the states wait here, only the newest kept, and go out once the
// connection drains. Stop sends what waits for at most FlushLimit.
//
// Threads: TakeReading and LineChanged from the pipeline's thread; PublishEvent, TakeNotice,
// Status and the counters from any thread; Stop (and the destructor) from the owning thread.
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "feed/feed_payloads.h"
#include "feed/feed_settings.h"
#include "platform/posix/wait.h"
#include "record/integrator.h"
#include "record/pipeline.h"

struct mosquitto;
struct mosquitto_message;

enum class FeedState {
    Connecting,  // first attempt under way
    Publishing,  // connected to the broker
    Retrying,    // the broker is away or refused; another attempt follows
    Stopped,
};

struct FeedStatus {
    FeedState state = FeedState::Connecting;
    std::string words;  // what the broker said last: the fault while retrying, else where it publishes
};

class MqttFeed : public ReadingSubscriber {
public:
    static constexpr std::chrono::seconds FirstRetry{1};
    static constexpr std::chrono::seconds LastRetry{30};
    static constexpr std::chrono::seconds ConnectLimit{10};
    // With an interval of zero, readings waiting for the network beyond this many are dropped
    // (oldest first); while the broker is away, or its connection holds MaxInFlight messages,
    // only the newest is kept. Events beyond MaxWaitingEvents are dropped oldest first, and said.
    static constexpr std::size_t MaxWaitingStates = 4096;
    static constexpr std::size_t MaxWaitingEvents = 256;
    static constexpr std::size_t MaxInFlight = 256;
    static constexpr std::chrono::seconds FlushLimit{3};

    // Starts the feed's thread, which connects at once.
    explicit MqttFeed(FeedSettings settings);
    ~MqttFeed() override;
    MqttFeed(const MqttFeed&) = delete;
    MqttFeed& operator=(const MqttFeed&) = delete;

    void TakeReading(const TimedReading& reading) override;
    void LineChanged(LineChange change, std::chrono::steady_clock::time_point when,
                     std::chrono::system_clock::time_point wall) override;

    // Queues one event for P/ID/event ("recording_started", "alarm", ...); never waits.
    void PublishEvent(std::string_view name, std::string_view message);
    // Moves the zero of elapsed_s (kestrov-log: to the port's opening), before the first reading.
    void SetStart(std::chrono::steady_clock::time_point start);
    // Says offline, disconnects and ends the thread (waits at most a few seconds for the broker).
    void Stop();

    // The next line worth telling the user (a fault, once per kind; the feed back after one).
    std::optional<std::string> TakeNotice();
    FeedStatus Status() const;
    // State messages handed to the broker's connection, and those dropped waiting for it.
    std::uint64_t StatesSent() const;
    std::uint64_t StatesDropped() const;

private:
    struct State {
        TimedReading reading;
        RowValues values;
        std::uint64_t samples = 0;
    };
    enum class FaultKind { None, Away, Login, Tls, Lookup, Publish, Other };
    friend struct MqttFeedCallbacks;

    using Clock = std::chrono::steady_clock;

    // Appends an event for P/ID/event, dropping the oldest beyond MaxWaitingEvents. Under lock_.
    void QueueEvent(std::string payload);
    void Run();
    bool Setup();
    // Waits for the socket, a wake-up or `until`, then lets libmosquitto read, write and keep the
    // line alive.
    void Poll(Clock::time_point until);
    void Wake();
    void Attempt(std::chrono::steady_clock::time_point now);
    void Connected(int code);
    void LinkFailed(int code, int error);
    void Fault(FaultKind kind, const std::string& words);
    // The feed publishes: status, and a notice when a fault was told.
    void Publishing();
    // Ends the feed before its first attempt: a setting it cannot work with.
    bool Refuse(FaultKind kind, const std::string& words);
    void Published(int mid);
    void Schedule(std::chrono::steady_clock::time_point now);
    // Hands what is due to the broker's connection; returns when something next falls due
    // (Clock::time_point::max(): only when a reading or an event comes, which wakes the thread).
    Clock::time_point PublishDue(Clock::time_point now);
    void PublishOnConnect();
    bool Send(const std::string& topic, const std::string& payload, int qos, bool retain, int* mid = nullptr);
    void Shutdown();
    void SetStatus(FeedState state, const std::string& words);
    void Notice(std::string line);

    const FeedSettings settings_;
    const std::string brokerText_;

    mutable std::mutex lock_;  // guards everything down to the thread
    ChargeTotal total_;
    std::chrono::steady_clock::time_point start_;
    std::optional<State> newest_;
    bool newestSent_ = true;
    std::uint64_t samples_ = 0;
    std::deque<State> waiting_;  // interval zero only
    bool acceptingAll_ = false;  // interval zero, not since a lost connection
    std::deque<std::string> events_;
    bool lineUp_ = true;
    bool statusDirty_ = true;
    bool stopping_ = false;
    bool waitsForReading_ = false;  // the thread sleeps until the next reading: TakeReading wakes it
    std::deque<std::string> notices_;
    FeedStatus status_;
    std::uint64_t sent_ = 0;
    std::uint64_t dropped_ = 0;
    bool backedUp_ = false;      // the connection holds MaxInFlight messages: newest state wins
    bool backlogTold_ = false;   // once per feed
    bool eventsDropTold_ = false;  // once until the events waiting drain
    posix::WakeUp wake_;  // signalled to wake the thread
    std::thread thread_;

    // The feed's thread only.
    mosquitto* mosq_ = nullptr;
    bool connecting_ = false;
    bool connected_ = false;
    int refusal_ = 0;  // the CONNACK code of a refused login
    std::string lastLibraryError_;
    std::chrono::steady_clock::time_point nextAttempt_{};
    std::chrono::steady_clock::time_point connectDeadline_{};
    std::chrono::steady_clock::time_point nextPublish_{};
    std::chrono::steady_clock::time_point nextMisc_{};  // the keep-alive's next look
    int hangUps_ = 0;  // poll() turns in a row that reported a dead socket libmosquitto did not see
    std::chrono::seconds retryDelay_ = FirstRetry;
    FaultKind saidKind_ = FaultKind::None;
    bool discoveryWanted_ = false;
    int offlineMid_ = -1;
    // Messages handed to libmosquitto and not yet written (QoS 0) or acknowledged (QoS 1).
    std::size_t inFlight_ = 0;
    bool offlineDone_ = false;
};
