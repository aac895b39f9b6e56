#pragma once
// kestrov-log's live feed options: the MQTT broker, the meter's id and topics, the login and TLS
// files, Home Assistant discovery and the Prometheus endpoint.
#include <chrono>
#include <optional>
#include <string>

#include "feed/feed_settings.h"
#include "platform/rtl/option_table.h"

struct LogFeedOptions {
    std::optional<BrokerAddress> mqtt;  // --mqtt: no feed without it
    std::string id;                     // --mqtt-id; empty: host name and port
    std::string prefix = "kestrov";
    std::chrono::milliseconds interval{1000};
    std::string user;
    std::string passwordFile;
    std::string caFile, certFile, keyFile;
    bool discovery = false;
    std::string discoveryPrefix = "homeassistant";
    std::optional<std::string> metrics;  // --metrics, as ADDRESS:PORT
};

// The feed's options, in the order --help lists them under FeedHelpHeading.
const OptionTable& FeedOptionRows();
extern const char* const FeedHelpHeading;
// Takes one option of the feed (`value` is empty for a switch). False when `name` is not one of
// them; `error` is set when its value is wrong (one line, as the other options' errors).
bool ParseFeedOption(const std::string& name, const std::string& value, LogFeedOptions& options, std::string& error);
// What is wrong with the options together ("--mqtt-user needs --mqtt"), or empty.
std::string CheckFeedOptions(const LogFeedOptions& options);

// The meter's name in the topics, the metrics and influx's lines: --mqtt-id, else the host's name
// and the port's ("bench1-COM1").
std::string MeterId(const LogFeedOptions& options, const FeedMeta& meta);

// The feed's settings for a run, the meter named `meterId`: the password read from its file (the
// first line, at most 4 KiB) and the meta of the meter. Empty with `error` set when the password
// file cannot be read (it must be a regular file), a TLS file cannot be used, or the topics built
// from the meter's id would be longer than MQTT allows.
std::optional<FeedSettings> MakeFeedSettings(const LogFeedOptions& options, const FeedMeta& meta,
                                             const std::string& meterId,
                                             std::chrono::steady_clock::time_point start, std::string& error);
