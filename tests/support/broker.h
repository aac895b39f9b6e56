#pragma once
// Real servers for the feed's tests: a mosquitto broker of the test's own on 127.0.0.1 and a free
// port, with its own configuration file, stopped by its process id; and a listening MQTT client
// that keeps every message it receives.
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/tool_process.h"

// A TCP port on 127.0.0.1 that nothing listens on at the moment.
int FreeLocalPort();
// True once something accepts connections on 127.0.0.1:port.
bool Listening(int port);

struct BrokerConfig {
    explicit BrokerConfig(std::string where) : folder(std::move(where)) {}
    std::string folder;        // where the configuration and the log go
    std::string passwordFile;  // made by mosquitto_passwd; empty: anonymous logins allowed
    std::string caFile, certFile, keyFile;  // TLS on the listener when certFile is set
    int port = 0;                            // 0: a free one
};

class Broker {
public:
    // Starts mosquitto on a free port and waits until it listens. Throws std::runtime_error.
    explicit Broker(BrokerConfig config);
    ~Broker();

    int Port() const { return port_; }
    std::string Url() const;  // mqtt://127.0.0.1:PORT (mqtts:// with TLS)
    // SIGKILL, as a crash would; Start brings it back on the same port.
    void Kill();
    void Start();
    std::string Log() const;

private:
    BrokerConfig config_;
    int port_ = 0;
    std::string configFile_;
    std::unique_ptr<ToolProcess> process_;
};

struct ReceivedMessage {
    std::string topic;
    std::string payload;
    bool retained = false;
};

class MqttListener {
public:
    // Connects to 127.0.0.1:port and subscribes to `filter` (every topic by default).
    explicit MqttListener(int port, const std::string& filter = "#");
    ~MqttListener();
    MqttListener(const MqttListener&) = delete;
    MqttListener& operator=(const MqttListener&) = delete;

    std::vector<ReceivedMessage> Messages() const;
    std::vector<ReceivedMessage> On(const std::string& topic) const;
    // The payload of the last message on `topic`, or "" when none came.
    std::string Last(const std::string& topic) const;
    // Waits until `condition` holds for the messages so far; true when it did.
    bool WaitFor(const std::function<bool(const std::vector<ReceivedMessage>&)>& condition,
                 std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
    bool WaitForPayload(const std::string& topic, const std::string& payload,
                        std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
    // Publishes one message (as Home Assistant would announce itself).
    void Publish(const std::string& topic, const std::string& payload, bool retain = false);

    struct Client;

private:
    std::unique_ptr<Client> client_;
};
