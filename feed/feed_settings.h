#pragma once
// What the live feed needs to know: where the broker is, how to log in, what the meter is called
// and how often to publish. Parsing helpers for the command line and Kestrov.ini, and the checks
// of the files it is given. Any thread.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

struct BrokerAddress {
    bool tls = false;  // mqtts://
    std::string host;  // a name or an address, IPv6 without its brackets
    int port = 1883;
};

// "mqtt://HOST[:PORT]" (1883) or "mqtts://HOST[:PORT]" (8883); "[::1]" for an IPv6 address. Empty
// with `error` set to one line naming what is wrong.
std::optional<BrokerAddress> ParseBrokerUrl(std::string_view url, std::string& error);
// "HOST:PORT", with brackets around an IPv6 address, for messages.
std::string BrokerText(const BrokerAddress& broker);

// Only A-Za-z0-9, '_' and '-' kept: a meter id is one topic level and part of Home Assistant's ids.
std::string CleanMeterId(std::string_view text);
// "bench1-COM1" from the host name and the port ("/dev/ttyUSB0" gives "bench1-ttyUSB0").
std::string DefaultMeterId(std::string_view host, std::string_view port);
// The longest topic MQTT carries, in bytes (its strings have a 16-bit length).
constexpr std::size_t MaxTopicBytes = 65535;
// A topic prefix: one or more levels, without empty levels, that MQTT takes in a published topic:
// UTF-8 without NUL, control characters (C0, DEL, C1), surrogates or non-characters, without the
// wildcards + and #, at most MaxTopicBytes. Empty when it is fine, else why not ("a topic prefix
// cannot hold ...").
std::string TopicPrefixProblem(std::string_view prefix);
// Whether every topic the feed builds from these can be published: the prefix as above, the meter
// id as CleanMeterId leaves it, and the longest topic (P/ID/status, or with discovery
// DISCOVERY/sensor/kestrov_ID/voltage/config) within MaxTopicBytes. An empty discoveryPrefix:
// without discovery. Empty when they can, else one line naming the part at fault and how to mend
// it ("the meter id is 70000 bytes long; ..."); both programs refuse to start the feed with it.
std::string FeedTopicsProblem(std::string_view prefix, std::string_view meterId,
                              std::string_view discoveryPrefix = {});

// "9464", ":9464", "127.0.0.1:9464", "0.0.0.0:9464", "[::1]:9464": the metrics endpoint's address,
// 127.0.0.1 unless another is given. Empty with `error` set when it is not one.
std::optional<std::string> ParseListenAddress(std::string_view text, std::string& error);

// What the meta topic and the discovery configs say about the program and the meter.
struct FeedMeta {
    std::string program = "kestrov-log";
    std::string version;
    std::string port;        // as the user named it: "COM1" or "/dev/serial/by-id/..."
    std::string devicePath;  // the device it leads to
    int speed = 19200;
    std::string host;
};

// The shortest interval between states other than zero (every reading): shorter ones would publish
// every reading all the same.
constexpr std::chrono::milliseconds MinFeedInterval{10};

struct FeedSettings {
    BrokerAddress broker;
    std::string meterId;
    std::string prefix = "kestrov";
    std::chrono::milliseconds interval{1000};  // zero: every reading
    std::string user;
    std::string password;  // kept in memory only: never written or logged
    std::string caFile, certFile, keyFile;
    bool discovery = false;
    std::string discoveryPrefix = "homeassistant";
    FeedMeta meta;
    // The zero of elapsed_s and of charge and energy (kestrov-log: its recording's start).
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    // How the user fixes a refused login or a failed TLS handshake, in the words of the program
    // that runs the feed (its options, or its dialog).
    std::string loginHint = "Check --mqtt-user and the password file";
    std::string tlsHint = "Check --mqtt-ca, --mqtt-cert and --mqtt-key";
};

// The files the feed is given (a password, TLS certificates and keys) are read only when they are
// regular files (links followed): a FIFO would block the thread that opens it for good, a device
// would be read for ever or touched by the open. Neither function ever waits.
//
// At most `limit` bytes from the start of the file at `path`. Empty with `why` set when it cannot
// be read: "it is a FIFO (named pipe), not a regular file", or the system's words.
std::optional<std::string> ReadFileStart(const std::string& path, std::size_t limit, std::string& why);
// Empty when the file at `path` is a regular file of at most `limit` bytes that can be opened for
// reading, else why not (as above, or "it is larger than 4 MiB").
std::string ReadableFileProblem(const std::string& path, std::size_t limit);
// The most a TLS file given to the feed may hold: a CA bundle of every authority is well below.
constexpr std::size_t MaxTlsFileBytes = 4 << 20;
// Whether the feed's CA, certificate and key files can be used: one line naming the file and
// what is wrong, ending with settings.tlsHint; empty when they can (or none is given).
std::string FeedFilesProblem(const FeedSettings& settings);

// "P/ID/NAME".
std::string FeedTopic(const FeedSettings& settings, std::string_view name);
// FeedTopicsProblem for the settings' own prefix, id and discovery prefix (when discovery is on).
std::string FeedTopicsProblem(const FeedSettings& settings);
