#include "feed/mqtt_feed.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mosquitto.h>
#include <vector>

#include "platform/posix/thread_name.h"


namespace {

constexpr int KeepAliveSeconds = 15;
// How often libmosquitto's keep-alive is looked at while nothing else wakes the thread: a ping
// then goes out at most this late (the broker waits one and a half keep-alives).
constexpr std::chrono::seconds KeepAliveCheck{3};
// With an interval of zero, the shortest time between two turns that hand states to the socket.
constexpr std::chrono::milliseconds EveryReadingTurn{10};
// poll() turns in a row that may report a hung-up or failed socket while libmosquitto's read and
// write still succeed, before the link is taken as lost (so that it can never spin).
constexpr int MaxHangUps = 64;

// libmosquitto's own set-up, once; its result for every feed after (the library may be missing).
int InitialiseLibrary()
{
    static const int result = mosquitto_lib_init();
    return result;
}

std::string ConnackWords(int code)
{
    switch (code) {
    case 1: return "the broker does not speak MQTT 3.1.1";
    case 2: return "the client id was rejected";
    case 3: return "the broker is unavailable";
    case 4: return "bad user name or password";
    case 5: return "not authorised";
    default: return "refused (code " + std::to_string(code) + ")";
    }
}

// Why a connection that was up ended, in words: libmosquitto's own text is "Unknown error." for
// some of its codes.
std::string LinkWords(int code, int error)
{
    switch (code) {
    case MOSQ_ERR_ERRNO: return error != 0 ? std::strerror(error) : "the connection closed";
    case MOSQ_ERR_CONN_LOST:
    case MOSQ_ERR_NO_CONN: return "the connection was closed";
    case MOSQ_ERR_KEEPALIVE:
        return "it stopped answering: no reply to the keep-alive within " + std::to_string(KeepAliveSeconds) + " s";
    case MOSQ_ERR_PROTOCOL:
    case MOSQ_ERR_MALFORMED_PACKET:
    case MOSQ_ERR_MALFORMED_UTF8:
    case MOSQ_ERR_DUPLICATE_PROPERTY: return "it sent something that is not valid MQTT";
    case MOSQ_ERR_NOMEM: return "out of memory";
    default: {
        const std::string words = mosquitto_strerror(code);
        if (words.empty() || words == "Unknown error.") return "error " + std::to_string(code) + " of the MQTT library";
        return words.back() == '.' ? words.substr(0, words.size() - 1) : words;
    }
    }
}

// A refusal of mosquitto_publish that no retry mends, unlike a lost connection.
bool IsRefusal(int code)
{
    return code != MOSQ_ERR_SUCCESS && code != MOSQ_ERR_NO_CONN && code != MOSQ_ERR_CONN_LOST &&
           code != MOSQ_ERR_ERRNO && code != MOSQ_ERR_KEEPALIVE && code != MOSQ_ERR_TLS;
}

// A topic for a message: long ones shortened.
std::string Shown(const std::string& topic)
{
    return topic.size() <= 120 ? topic : topic.substr(0, 60) + "..." + topic.substr(topic.size() - 40);
}

}  // namespace

// libmosquitto's callbacks, on the feed's thread (inside its mosquitto calls). A lost connection
// is seen where mosquitto_loop returns its error (LinkFailed), not in a callback.
struct MqttFeedCallbacks {
    static void OnConnect(mosquitto*, void* self, int code) { static_cast<MqttFeed*>(self)->Connected(code); }
    // After a QoS 0 message is written (perhaps inside mosquitto_publish itself), or a QoS 1
    // message is acknowledged.
    static void OnPublish(mosquitto*, void* self, int mid) { static_cast<MqttFeed*>(self)->Published(mid); }
    static void OnMessage(mosquitto*, void* self, const mosquitto_message* message)
    {
        auto* feed = static_cast<MqttFeed*>(self);
        const std::string_view payload(static_cast<const char*>(message->payload),
                                       static_cast<std::size_t>(std::max(message->payloadlen, 0)));
        // Home Assistant came up: it forgot what it was told, unless it was retained.
        if (payload == "online") feed->discoveryWanted_ = true;
    }
    static void OnLog(mosquitto*, void* self, int level, const char* text)
    {
        if (level == MOSQ_LOG_ERR && text) static_cast<MqttFeed*>(self)->lastLibraryError_ = text;
    }
};

MqttFeed::MqttFeed(FeedSettings settings)
    : settings_(std::move(settings)), brokerText_(BrokerText(settings_.broker)), start_(settings_.start)
{
    status_ = {FeedState::Connecting, "connecting to the MQTT broker at " + brokerText_};
    // Every reading from the start is kept for the first connection (bounded); after a lost
    // connection only the newest one is.
    acceptingAll_ = settings_.interval.count() == 0;
    thread_ = std::thread([this] { Run(); });
}

MqttFeed::~MqttFeed() { Stop(); }

void MqttFeed::Wake() { wake_.Signal(); }

void MqttFeed::TakeReading(const TimedReading& reading)
{
    // The pipeline's thread is the only one to add to the total.
    total_.Add(reading);
    bool wake = false;
    {
        std::lock_guard guard(lock_);
        // Overwritten in place: the strings keep their buffers from one reading to the next.
        State& state = newest_ ? *newest_ : newest_.emplace(State{});
        state.reading = reading;
        // Whole milliseconds rounded down, as the recording's rows have them.
        state.values = {static_cast<double>(
                            std::chrono::floor<std::chrono::milliseconds>(reading.received - start_).count()) /
                            1000.0,
                        total_.AmpereHours(), total_.WattHours()};
        state.samples = ++samples_;
        if (acceptingAll_) {
            state.samples = 1;
            samples_ = 0;
            if (backedUp_) {
                // The broker takes them slower than they come: the newest wins.
                dropped_ += waiting_.size();
                waiting_.clear();
            } else if (waiting_.size() >= MaxWaitingStates) {
                waiting_.pop_front();
                ++dropped_;
            }
            waiting_.push_back(state);
        }
        newestSent_ = false;
        wake = waitsForReading_;
        waitsForReading_ = false;
    }
    if (wake) Wake();
}

void MqttFeed::LineChanged(LineChange change, std::chrono::steady_clock::time_point,
                           std::chrono::system_clock::time_point wall)
{
    const bool lost = change == LineChange::Lost;
    const std::string words = settings_.meta.port + (lost ? " went away" : " is back");
    {
        std::lock_guard guard(lock_);
        lineUp_ = !lost;
        statusDirty_ = true;
        QueueEvent(EventJson(lost ? "meter_lost" : "meter_back", words, wall));
    }
    Wake();
}

void MqttFeed::SetStart(std::chrono::steady_clock::time_point start)
{
    std::lock_guard guard(lock_);
    start_ = start;
}

void MqttFeed::PublishEvent(std::string_view name, std::string_view message)
{
    std::string payload = EventJson(name, message, std::chrono::system_clock::now());
    {
        std::lock_guard guard(lock_);
        QueueEvent(std::move(payload));
    }
    Wake();
}

void MqttFeed::QueueEvent(std::string payload)
{
    if (events_.size() >= MaxWaitingEvents) {
        events_.pop_front();
        if (!eventsDropTold_)
            notices_.push_back("MQTT feed: more than " + std::to_string(MaxWaitingEvents) +
                               " events wait for the broker at " + brokerText_ +
                               "; the oldest are dropped until it takes them again");
        eventsDropTold_ = true;
    }
    events_.push_back(std::move(payload));
}

void MqttFeed::Stop()
{
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
    }
    Wake();
    if (thread_.joinable()) thread_.join();
}

std::optional<std::string> MqttFeed::TakeNotice()
{
    std::lock_guard guard(lock_);
    if (notices_.empty()) return std::nullopt;
    std::string line = std::move(notices_.front());
    notices_.pop_front();
    return line;
}

FeedStatus MqttFeed::Status() const
{
    std::lock_guard guard(lock_);
    return status_;
}

std::uint64_t MqttFeed::StatesSent() const
{
    std::lock_guard guard(lock_);
    return sent_;
}

std::uint64_t MqttFeed::StatesDropped() const
{
    std::lock_guard guard(lock_);
    return dropped_;
}

void MqttFeed::SetStatus(FeedState state, const std::string& words)
{
    std::lock_guard guard(lock_);
    status_ = {state, words};
}

void MqttFeed::Notice(std::string line)
{
    std::lock_guard guard(lock_);
    notices_.push_back(std::move(line));
}

void MqttFeed::Run()
{
    // Told apart from the program's other threads in top and /proc (at most 15 characters).
    posix::NameThisThread("kestrov-mqtt");
    if (!Setup()) {
        if (mosq_) mosquitto_destroy(mosq_);
        mosq_ = nullptr;
        return;
    }
    for (;;) {
        const auto now = Clock::now();
        {
            std::lock_guard guard(lock_);
            if (stopping_) break;
        }
        if (!connected_ && !connecting_) {
            if (now < nextAttempt_) {
                Poll(nextAttempt_);
                continue;
            }
            Attempt(now);
            continue;
        }
        if (mosquitto_socket(mosq_) < 0) {  // closed inside libmosquitto without an error of its own
            LinkFailed(MOSQ_ERR_NO_CONN, 0);
            continue;
        }
        if (connecting_ && !connected_ && now >= connectDeadline_) {
            mosquitto_disconnect(mosq_);
            connecting_ = false;
            Fault(FaultKind::Away, "MQTT broker at " + brokerText_ + " did not answer within " +
                                       std::to_string(ConnectLimit.count()) +
                                       " s. Check that it runs and that the network lets port " +
                                       std::to_string(settings_.broker.port) + " through");
            Schedule(now);
            continue;
        }
        Poll(std::min(connected_ ? PublishDue(now) : connectDeadline_, nextMisc_));
    }
    Shutdown();
}

void MqttFeed::Poll(Clock::time_point until)
{
    const int socket = connected_ || connecting_ ? mosquitto_socket(mosq_) : -1;
    posix::Watch watched[2];
    watched[0].fd = wake_.fd();
    watched[0].read = true;
    watched[1].fd = socket;
    watched[1].read = true;
    watched[1].write = socket >= 0 && mosquitto_want_write(mosq_);
    const auto now = Clock::now();
    int timeout = -1;
    if (until != Clock::time_point::max())
        timeout = until <= now ? 0
                               : static_cast<int>(std::min<std::chrono::milliseconds::rep>(
                                     std::chrono::ceil<std::chrono::milliseconds>(until - now).count(), INT_MAX));
    // An interrupted wait is taken up again inside (EINTR).
    if (posix::Wait(watched, socket >= 0 ? 2 : 1, timeout) < 0) {
        // Never expected; a short pause keeps a broken poll() from spinning.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return;
    }
    if (watched[0].readable) wake_.Clear();
    if (socket < 0) return;
    const posix::Watch& seen = watched[1];
    const bool hungUp = seen.failed || seen.hungUp;
    const auto open = [this] { return mosquitto_socket(mosq_) >= 0; };
    int rc = MOSQ_ERR_SUCCESS;
    // A failed or closed socket is read too: the read says why.
    if (seen.readable || seen.failed || seen.hungUp) rc = mosquitto_loop_read(mosq_, 1);
    if (rc == MOSQ_ERR_SUCCESS && open() && (seen.writable || seen.failed)) {
        // While a TLS handshake is under way libmosquitto goes on with it in its read, whichever
        // way the socket became ready.
        if (settings_.broker.tls && !connected_) rc = mosquitto_loop_read(mosq_, 1);
        if (rc == MOSQ_ERR_SUCCESS && open()) rc = mosquitto_loop_write(mosq_, 1);
    }
    int error = errno;
    if (rc == MOSQ_ERR_SUCCESS && open()) {
        rc = mosquitto_loop_misc(mosq_);
        error = errno;
        nextMisc_ = Clock::now() + KeepAliveCheck;
    }
    if (rc == MOSQ_ERR_SUCCESS && open() && hungUp && ++hangUps_ >= MaxHangUps) {
        const int soError = posix::SocketError(socket);
        rc = MOSQ_ERR_ERRNO;
        error = soError > 0 ? soError : ECONNRESET;
    } else if (!hungUp) {
        hangUps_ = 0;
    }
    if (rc != MOSQ_ERR_SUCCESS) {
        hangUps_ = 0;
        LinkFailed(rc, error);
    }
}

bool MqttFeed::Refuse(FaultKind kind, const std::string& words)
{
    Fault(kind, words);
    SetStatus(FeedState::Stopped, words);
    return false;
}

bool MqttFeed::Setup()
{
    if (!wake_) return Refuse(FaultKind::Other, "cannot start the MQTT feed: " + std::string(std::strerror(wake_.Error())));
    // A topic the library refuses would leave the feed publishing nothing, without a word.
    if (const std::string problem = FeedTopicsProblem(settings_); !problem.empty())
        return Refuse(FaultKind::Other, "cannot start the MQTT feed: " + problem);
    // libmosquitto opens these files itself and would wait for ever on a FIFO.
    if (settings_.broker.tls)
        if (const std::string problem = FeedFilesProblem(settings_); !problem.empty())
            return Refuse(FaultKind::Tls, problem);
    if (const int init = InitialiseLibrary(); init != MOSQ_ERR_SUCCESS)
        return Refuse(FaultKind::Other, "cannot start the MQTT feed: " + std::string(mosquitto_strerror(init)));
    mosq_ = mosquitto_new(("kestrov-" + settings_.meterId).c_str(), true, this);
    if (!mosq_) {
        const int error = errno;
        return Refuse(FaultKind::Other, "cannot start the MQTT feed: " +
                                            std::string(error == EINVAL ? "the MQTT library refused the client id kestrov-" + settings_.meterId
                                                                        : std::strerror(error)));
    }
    mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_connect_callback_set(mosq_, &MqttFeedCallbacks::OnConnect);
    mosquitto_publish_callback_set(mosq_, &MqttFeedCallbacks::OnPublish);
    mosquitto_message_callback_set(mosq_, &MqttFeedCallbacks::OnMessage);
    mosquitto_log_callback_set(mosq_, &MqttFeedCallbacks::OnLog);
    const std::string statusTopic = FeedTopic(settings_, "status");
    if (const int rc = mosquitto_will_set(mosq_, statusTopic.c_str(), 7, "offline", 1, true); rc != MOSQ_ERR_SUCCESS)
        return Refuse(FaultKind::Other, "cannot start the MQTT feed: the MQTT library refused the last will on " +
                                            Shown(statusTopic) + " (" + LinkWords(rc, errno) + ")");
    if (!settings_.user.empty() &&
        mosquitto_username_pw_set(mosq_, settings_.user.c_str(),
                                  settings_.password.empty() ? nullptr : settings_.password.c_str()) != MOSQ_ERR_SUCCESS) {
        return Refuse(FaultKind::Other, "the MQTT user name is not valid UTF-8. " + settings_.loginHint);
    }
    if (settings_.broker.tls) {
        // Without a CA file of the user's, the system's certificates vouch for the broker.
        const char* caFile = settings_.caFile.empty() ? nullptr : settings_.caFile.c_str();
        const char* caPath = caFile ? nullptr : "/etc/ssl/certs";
        const int rc = mosquitto_tls_set(mosq_, caFile, caPath,
                                         settings_.certFile.empty() ? nullptr : settings_.certFile.c_str(),
                                         settings_.keyFile.empty() ? nullptr : settings_.keyFile.c_str(), nullptr);
        if (rc != MOSQ_ERR_SUCCESS) {
            return Refuse(FaultKind::Tls, "cannot use the TLS files for the MQTT feed (" +
                                              std::string(mosquitto_strerror(rc)) + "). " + settings_.tlsHint);
        }
    }
    return true;
}

void MqttFeed::Attempt(std::chrono::steady_clock::time_point now)
{
    refusal_ = 0;
    lastLibraryError_.clear();
    const int rc = mosquitto_connect_async(mosq_, settings_.broker.host.c_str(), settings_.broker.port,
                                           KeepAliveSeconds);
    const int error = errno;
    if (rc != MOSQ_ERR_SUCCESS) {
        LinkFailed(rc, error);
        return;
    }
    connecting_ = true;
    connectDeadline_ = now + ConnectLimit;
    nextMisc_ = now + KeepAliveCheck;
}

void MqttFeed::Connected(int code)
{
    connecting_ = false;
    if (code != 0) {
        refusal_ = code;
        return;  // the broker closes the line; LinkFailed tells why
    }
    connected_ = true;
    retryDelay_ = FirstRetry;
    inFlight_ = 0;
    Publishing();
    PublishOnConnect();
}

void MqttFeed::Publishing()
{
    if (saidKind_ != FaultKind::None) Notice("MQTT feed to " + brokerText_ + " is publishing again");
    saidKind_ = FaultKind::None;
    SetStatus(FeedState::Publishing, "publishing to " + brokerText_ + " as " + Shown(FeedTopic(settings_, "state")));
}

void MqttFeed::Published(int mid)
{
    if (mid == offlineMid_) offlineDone_ = true;
    if (inFlight_ > 0) --inFlight_;  // after a reconnect, the old connection's late ones
    if (inFlight_ < MaxInFlight) {
        std::lock_guard guard(lock_);
        backedUp_ = false;
    }
}

void MqttFeed::LinkFailed(int code, int error)
{
    const bool wasConnected = connected_;
    connected_ = false;
    connecting_ = false;
    inFlight_ = 0;  // the library drops what the old connection held
    {
        std::lock_guard guard(lock_);
        acceptingAll_ = false;
        backedUp_ = false;
        dropped_ += waiting_.size();
        waiting_.clear();
        newestSent_ = false;  // the broker may have lost it: send it again once back
        waitsForReading_ = false;
    }
    const std::string at = "MQTT broker at " + brokerText_;
    if (refusal_ != 0) {
        Fault(FaultKind::Login, at + " refused the login: " + ConnackWords(refusal_) + ". " + settings_.loginHint);
    } else if (code == MOSQ_ERR_TLS || code == MOSQ_ERR_TLS_HANDSHAKE) {
        std::string why = lastLibraryError_.empty() ? std::string(mosquitto_strerror(code)) : lastLibraryError_;
        Fault(FaultKind::Tls, "TLS handshake with the " + at + " failed: " + why + ". " + settings_.tlsHint +
                                  ", and that the broker's certificate is made out to " + settings_.broker.host);
    } else if (code == MOSQ_ERR_EAI || code == MOSQ_ERR_LOOKUP) {
        Fault(FaultKind::Lookup, "cannot find the MQTT broker's host " + settings_.broker.host +
                                     ". Check the host name in the broker's address");
    } else if (wasConnected) {
        Fault(FaultKind::Away, at + " went away (" + LinkWords(code, error) +
                                   "); the feed tries again every 1 to 30 s. Check that the broker still runs and "
                                   "that the network to it is up");
    } else {
        Fault(FaultKind::Away, at + " is not answering (" + LinkWords(code, error) +
                                   "); the feed tries again every 1 to 30 s. Check that the broker runs there");
    }
    Schedule(std::chrono::steady_clock::now());
}

void MqttFeed::Fault(FaultKind kind, const std::string& words)
{
    SetStatus(FeedState::Retrying, words);
    if (kind == saidKind_) return;
    saidKind_ = kind;
    Notice(words);
}

void MqttFeed::Schedule(std::chrono::steady_clock::time_point now)
{
    nextAttempt_ = now + retryDelay_;
    retryDelay_ = std::min(retryDelay_ * 2, std::chrono::seconds(LastRetry));
}

bool MqttFeed::Send(const std::string& topic, const std::string& payload, int qos, bool retain, int* mid)
{
    // Counted first: a QoS 0 message is often written, and Published called, inside the call.
    ++inFlight_;
    const int rc = mosquitto_publish(mosq_, mid, topic.c_str(), static_cast<int>(payload.size()), payload.data(),
                                     qos, retain);
    if (rc == MOSQ_ERR_SUCCESS) {
        if (saidKind_ == FaultKind::Publish) Publishing();
        return true;
    }
    if (inFlight_ > 0) --inFlight_;
    // A lost connection shows in the next read or write, and is told there.
    if (IsRefusal(rc))
        Fault(FaultKind::Publish, "the MQTT library refused a message to " + Shown(topic) + " (" +
                                      LinkWords(rc, errno) + "); the feed goes on with the next one");
    return false;
}

void MqttFeed::PublishOnConnect()
{
    Send(FeedTopic(settings_, "meta"), MetaJson(settings_.meta), 1, true);
    if (settings_.discovery) {
        mosquitto_subscribe(mosq_, nullptr, DiscoveryStatusTopic(settings_).c_str(), 1);
        discoveryWanted_ = true;
    }
    std::lock_guard guard(lock_);
    statusDirty_ = true;
    newestSent_ = false;
    nextPublish_ = std::chrono::steady_clock::now();
    acceptingAll_ = settings_.interval.count() == 0;
}

MqttFeed::Clock::time_point MqttFeed::PublishDue(Clock::time_point now)
{
    std::optional<std::string> status;
    std::vector<std::string> events;
    std::vector<State> states;
    const bool everyReading = settings_.interval.count() == 0;
    // What libmosquitto may still be handed: what it holds is bounded (status and discovery
    // configs, a few, go all the same).
    std::size_t room = inFlight_ >= MaxInFlight ? 0 : MaxInFlight - inFlight_;
    Clock::time_point due = Clock::time_point::max();
    {
        std::lock_guard guard(lock_);
        if (statusDirty_) {
            status = lineUp_ ? "online" : "waiting";
            statusDirty_ = false;
        }
        while (!events_.empty() && events.size() < room) {
            events.push_back(std::move(events_.front()));
            events_.pop_front();
        }
        if (events_.empty()) eventsDropTold_ = false;
        room -= events.size();
        if (now >= nextPublish_ && room > 0) {
            if (everyReading) {
                // Hands over what the socket takes now; the rest waits for the next turn.
                while (!waiting_.empty() && states.size() < std::min<std::size_t>(room, 256)) {
                    states.push_back(std::move(waiting_.front()));
                    waiting_.pop_front();
                }
                if (states.empty() && !newestSent_ && newest_) states.push_back(*newest_);  // after a reconnect
            } else if (!newestSent_ && newest_) {
                states.push_back(*newest_);
                states.back().samples = samples_;
                samples_ = 0;
            }
            if (!states.empty()) {
                newestSent_ = true;
                nextPublish_ = now + (everyReading ? std::chrono::duration_cast<Clock::duration>(EveryReadingTurn)
                                                   : std::chrono::duration_cast<Clock::duration>(settings_.interval));
            }
        }
        // Until the next turn nothing needs the thread; after it, the next reading does. While
        // the connection is full, the thread looks again a turn later (its socket's readiness
        // wakes it sooner).
        const bool pending = (!newestSent_ && newest_) || (everyReading && !waiting_.empty()) || !events_.empty();
        waitsForReading_ = !pending && now >= nextPublish_;
        if (!waitsForReading_) due = pending && room == 0 ? std::max(nextPublish_, now + EveryReadingTurn) : nextPublish_;
    }
    if (status) Send(FeedTopic(settings_, "status"), *status, 1, true);
    if (discoveryWanted_) {
        discoveryWanted_ = false;
        for (const FeedMessage& config : DiscoveryConfigs(settings_))
            Send(config.topic, config.payload, config.qos, config.retain);
    }
    for (const std::string& event : events) Send(FeedTopic(settings_, "event"), event, 1, false);
    const std::string stateTopic = FeedTopic(settings_, "state");
    std::uint64_t sent = 0;
    for (const State& state : states)
        if (Send(stateTopic, StateJson(state.reading, state.values, state.samples), 0, true)) ++sent;
    bool tell = false;
    {
        std::lock_guard guard(lock_);
        sent_ += sent;
        backedUp_ = inFlight_ >= MaxInFlight;
        tell = backedUp_ && everyReading && !backlogTold_;
        backlogTold_ = backlogTold_ || tell;
    }
    if (tell)
        Notice("MQTT broker at " + brokerText_ + " takes the states slower than the meter sends them; while it "
               "catches up only the newest is published");
    return due;
}

void MqttFeed::Shutdown()
{
    if (connected_) {
        // What waits goes first, as far as the broker takes it within FlushLimit.
        const auto flushEnd = Clock::now() + FlushLimit;
        for (;;) {
            PublishDue(Clock::now() + std::chrono::hours(1));
            bool pending = false;
            {
                std::lock_guard guard(lock_);
                pending = !events_.empty() || !waiting_.empty() || (!newestSent_ && newest_);
            }
            if ((!pending && inFlight_ == 0) || Clock::now() >= flushEnd) break;
            if (mosquitto_loop(mosq_, 50, 1) != MOSQ_ERR_SUCCESS) break;
        }
        std::size_t states = 0, events = 0;
        {
            std::lock_guard guard(lock_);
            states = waiting_.size() + (!newestSent_ && newest_ && waiting_.empty() ? 1 : 0);
            events = events_.size();
            dropped_ += states;
        }
        // Besides those here, what libmosquitto still holds goes with the connection.
        if (const std::size_t unsent = states + events + inFlight_; unsent > 0)
            Notice("MQTT broker at " + brokerText_ + " did not take the last " + std::to_string(unsent) +
                   " messages within " + std::to_string(FlushLimit.count()) + " s of the end; they were not sent");
        // A clean end is not a death: the will is not sent, so the status is said here.
        if (Send(FeedTopic(settings_, "status"), "offline", 1, true, &offlineMid_)) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            while (connected_ && !offlineDone_ && std::chrono::steady_clock::now() < deadline)
                if (mosquitto_loop(mosq_, 50, 1) != MOSQ_ERR_SUCCESS) break;
        }
        mosquitto_disconnect(mosq_);
        mosquitto_loop(mosq_, 50, 1);
    } else if (connecting_) {
        mosquitto_disconnect(mosq_);
    }
    connected_ = connecting_ = false;
    mosquitto_destroy(mosq_);
    mosq_ = nullptr;
    std::lock_guard guard(lock_);
    status_ = {FeedState::Stopped, "stopped"};
}
