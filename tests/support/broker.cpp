/*
 * Runs a real mosquitto process and a real MQTT client for tests. The Broker constructor writes
 * one configuration file, and Start launches the process on it and polls the port until it
 * answers, so Kill followed by Start comes back on the same port with the same settings.
 * MqttListener drives the client library from its own thread, where the callbacks subscribe and
 * append messages to a shared Client, while the test's thread reads copies taken under its lock.
 */
#include "tests/support/broker.h"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <mosquitto.h>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "tests/support/wait.h"

int FreeLocalPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // sin_port stays 0, which asks the kernel to choose an unused port; getsockname then tells
    // which one it was.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    if (port == 0) throw std::runtime_error("no free port on 127.0.0.1");
    return port;
}

bool Listening(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

// port_ is computed from config_, not from the moved-from parameter, so config_ must stay declared
// before port_.
Broker::Broker(BrokerConfig config) : config_(std::move(config)), port_(config_.port ? config_.port : FreeLocalPort())
{
    // The port in the name keeps the files of several brokers in one folder apart.
    configFile_ = config_.folder + "/mosquitto-" + std::to_string(port_) + ".conf";
    std::ofstream out(configFile_);
    out << "per_listener_settings false\n"
        << "persistence false\n"
        << "log_dest stderr\n"
        << "log_type error\nlog_type warning\nlog_type notice\n"
        << "listener " << port_ << " 127.0.0.1\n";
    // As root, mosquitto would drop to its own user, who cannot read the test's files.
    if (::geteuid() == 0) out << "user root\n";
    if (config_.passwordFile.empty()) {
        out << "allow_anonymous true\n";
    } else {
        out << "allow_anonymous false\npassword_file " << config_.passwordFile << "\n";
    }
    if (!config_.certFile.empty())
        out << "cafile " << config_.caFile << "\ncertfile " << config_.certFile << "\nkeyfile " << config_.keyFile
            << "\n";
    // Flushes the file before the new process reads it.
    out.close();
    Start();
}

Broker::~Broker() { process_.reset(); }

std::string Broker::Url() const
{
    return (config_.certFile.empty() ? "mqtt://127.0.0.1:" : "mqtts://127.0.0.1:") + std::to_string(port_);
}

// Needs a running process: process_ is null from here until the next Start.
void Broker::Kill()
{
    process_->Signal(SIGKILL);
    process_->Wait();
    process_.reset();
}

void Broker::Start()
{
    ToolLaunch launch;
    launch.arguments = {"-c", configFile_};
    launch.stderrFile = config_.folder + "/mosquitto-" + std::to_string(port_) + ".log";
    process_ = std::make_unique<ToolProcess>("/usr/sbin/mosquitto", launch);
    // Ends on an open port or on the process's exit, so a rejected configuration fails at once
    // instead of using up the time limit. The second Listening call tells the two apart.
    if (!WaitUntil([&] { return Listening(port_) || process_->Wait(std::chrono::milliseconds(0)) >= 0; }) ||
        !Listening(port_))
        throw std::runtime_error("mosquitto did not start: " + Log());
}

std::string Broker::Log() const { return ReadWholeFile(config_.folder + "/mosquitto-" + std::to_string(port_) + ".log"); }

// Shared by the test's thread and the loop thread. `lock` guards messages and subscribed; filter
// needs none, being set before the thread starts and only read afterwards.
struct MqttListener::Client {
    mosquitto* mosq = nullptr;
    // The network loop runs on a thread of ours (not the library's own), so that ThreadSanitizer
    // sees the thread begin and end in instrumented code.
    std::thread loop;
    std::atomic<bool> stop{false};
    std::string filter;
    mutable std::mutex lock;
    std::vector<ReceivedMessage> messages;
    bool subscribed = false;
};

namespace {

void OnConnect(mosquitto* mosq, void* data, int rc)
{
    auto* client = static_cast<MqttListener::Client*>(data);
    // Subscribing here rather than after mosquitto_connect renews the subscription on every
    // reconnect, which a restarted broker without persistence would not remember.
    if (rc == 0) mosquitto_subscribe(mosq, nullptr, client->filter.c_str(), 1);
}

void OnSubscribe(mosquitto*, void* data, int, int, const int*)
{
    auto* client = static_cast<MqttListener::Client*>(data);
    std::lock_guard guard(client->lock);
    client->subscribed = true;
}

void OnMessage(mosquitto*, void* data, const mosquitto_message* message)
{
    auto* client = static_cast<MqttListener::Client*>(data);
    std::lock_guard guard(client->lock);
    // The payload is copied by its length because the library frees the message after the callback
    // and the bytes need not end in a zero.
    client->messages.push_back({message->topic,
                                std::string(static_cast<const char*>(message->payload),
                                            static_cast<std::size_t>(message->payloadlen)),
                                message->retain});
}

// Reads and writes until stopped; a broker that went away (a test kills it) is connected to again,
// as the library's own loop does.
void RunLoop(MqttListener::Client* client)
{
    while (!client->stop.load()) {
        // The 50 ms timeout bounds how long a quiet loop takes to notice stop; the second check
        // avoids reconnecting during shutdown.
        if (mosquitto_loop(client->mosq, 50, 1) != MOSQ_ERR_SUCCESS && !client->stop.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the pace of reconnecting
            mosquitto_reconnect(client->mosq);
        }
    }
}

}  // namespace

MqttListener::MqttListener(int port, const std::string& filter) : client_(std::make_unique<Client>())
{
    mosquitto_lib_init();
    client_->filter = filter;
    client_->mosq = mosquitto_new(nullptr, true, client_.get());
    mosquitto_connect_callback_set(client_->mosq, OnConnect);
    mosquitto_subscribe_callback_set(client_->mosq, OnSubscribe);
    mosquitto_message_callback_set(client_->mosq, OnMessage);
    if (mosquitto_connect(client_->mosq, "127.0.0.1", port, 30) != MOSQ_ERR_SUCCESS)
        throw std::runtime_error("the test's MQTT client cannot connect to port " + std::to_string(port));
    // Starts only after the callbacks and filter are set, since OnConnect runs on this thread.
    client_->loop = std::thread(RunLoop, client_.get());
    if (!WaitUntil([&] {
            std::lock_guard guard(client_->lock);
            return client_->subscribed;
        })) {
        // The destructor does not run when a constructor throws, and destroying a joinable
        // std::thread would terminate the program.
        client_->stop = true;
        client_->loop.join();
        mosquitto_destroy(client_->mosq);
        throw std::runtime_error("the test's MQTT client was not subscribed");
    }
}

MqttListener::~MqttListener()
{
    client_->stop = true;
    // The loop must have ended before the handle it uses is destroyed.
    if (client_->loop.joinable()) client_->loop.join();
    mosquitto_disconnect(client_->mosq);
    mosquitto_destroy(client_->mosq);
}

std::vector<ReceivedMessage> MqttListener::Messages() const
{
    std::lock_guard guard(client_->lock);
    return client_->messages;
}

std::vector<ReceivedMessage> MqttListener::On(const std::string& topic) const
{
    std::vector<ReceivedMessage> on;
    for (auto& m : Messages())
        if (m.topic == topic) on.push_back(m);
    return on;
}

std::string MqttListener::Last(const std::string& topic) const
{
    const auto on = On(topic);
    // An empty payload and no message at all both give "".
    return on.empty() ? "" : on.back().payload;
}

bool MqttListener::WaitFor(const std::function<bool(const std::vector<ReceivedMessage>&)>& condition,
                           std::chrono::milliseconds limit) const
{
    // The condition works on a copy with the lock released, so it may call this listener's other
    // methods.
    return WaitUntil([&] { return condition(Messages()); }, limit);
}

bool MqttListener::WaitForPayload(const std::string& topic, const std::string& payload,
                                  std::chrono::milliseconds limit) const
{
    // Sees only the latest payload at each poll: if "on" is followed by "off" between two polls,
    // waiting for "on" misses it, while WaitFor can search the whole history.
    return WaitUntil([&] { return Last(topic) == payload; }, limit);
}

void MqttListener::Publish(const std::string& topic, const std::string& payload, bool retain)
{
    mosquitto_publish(client_->mosq, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 1,
                      retain);
}
