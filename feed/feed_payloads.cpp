/*
 * Builds the feed's JSON by joining strings, with JsonString quoting the texts that vary.
 * StateJson extends the recording's row instead of formatting the reading again, and the templates
 * in DiscoveryConfigs pick their values out of that state by field name, so the two must agree.
 * Nothing is kept between calls.
 */
#include "feed/feed_payloads.h"

#include <cstdio>

std::string JsonString(std::string_view text)
{
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
                out += escaped;
            } else {
                out.push_back(c);
            }
        }
    }
    out.push_back('"');
    return out;
}

std::string StateJson(const TimedReading& reading, const RowValues& values, std::uint64_t samples)
{
    std::string out;
    AppendRow(out, RecordFormat::JsonLines, reading, values);
    // The row ends in "}\n": the count goes before its closing brace.
    while (!out.empty() && (out.back() == '\n' || out.back() == '}')) out.pop_back();
    // A row ending in 2.5}\n becomes 2.5,"samples":7} without a newline. The loop above strips
    // every closing brace at the end, so this holds only while the row's last value is not itself
    // an object.
    out += ",\"samples\":" + std::to_string(samples) + "}";
    return out;
}

std::string MetaJson(const FeedMeta& meta)
{
    return "{\"program\":" + JsonString(meta.program) + ",\"version\":" + JsonString(meta.version) +
           ",\"port\":" + JsonString(meta.port) + ",\"device\":" + JsonString(meta.devicePath) +
           ",\"speed\":" + std::to_string(meta.speed) + ",\"host\":" + JsonString(meta.host) + "}";
}

std::string EventJson(std::string_view name, std::string_view message, std::chrono::system_clock::time_point when)
{
    return "{\"time\":" + JsonString(IsoLocalTime(when)) + ",\"event\":" + JsonString(name) +
           ",\"message\":" + JsonString(message) + "}";
}

std::string DiscoveryStatusTopic(const FeedSettings& settings) { return settings.discoveryPrefix + "/status"; }

std::vector<FeedMessage> DiscoveryConfigs(const FeedSettings& settings)
{
    struct Sensor {
        const char* key;
        const char* name;
        const char* field;
        const char* unit;
        const char* deviceClass;  // "" when Home Assistant has none for it (charge)
        const char* stateClass;
    };
    // The key goes into the unique id and the config topic, so changing one makes a new entity in
    // Home Assistant. The field must be a name the state carries. With total_increasing, Home
    // Assistant takes a fall in the value as a new cycle, which suits totals that start again from
    // zero.
    static constexpr Sensor sensors[] = {
        {"voltage", "Voltage", "voltage_V", "V", "voltage", "measurement"},
        {"current", "Current", "current_A", "A", "current", "measurement"},
        {"power", "Power", "power_W", "W", "power", "measurement"},
        {"energy", "Energy", "energy_Wh", "Wh", "energy", "total_increasing"},
        {"charge", "Charge", "charge_Ah", "Ah", "", "total_increasing"},
    };
    const std::string node = "kestrov_" + settings.meterId;
    // All the configs carry this same identifier, which is how Home Assistant groups the sensors
    // under one device.
    const std::string device = "{\"identifiers\":[" + JsonString(node) + "],\"name\":" +
                               JsonString("Kestrov " + settings.meterId) +
                               ",\"manufacturer\":\"Kestrov\",\"model\":" + JsonString(settings.meta.program) +
                               ",\"sw_version\":" + JsonString(settings.meta.version) + "}";
    // "waiting" (the meter is away) shows as unavailable too, not as the last values.
    const std::string availability = "[{\"topic\":" + JsonString(FeedTopic(settings, "status")) +
                                     ",\"value_template\":\"{{ 'online' if value == 'online' else 'offline' }}\"}]";
    std::vector<FeedMessage> configs;
    for (const Sensor& s : sensors) {
        std::string payload = "{\"name\":" + JsonString(s.name) + ",\"unique_id\":" +
                              JsonString(node + "_" + s.key) + ",\"state_topic\":" +
                              JsonString(FeedTopic(settings, "state")) + ",\"value_template\":" +
                              JsonString(std::string("{{ value_json.") + s.field + " }}") +
                              ",\"unit_of_measurement\":" + JsonString(s.unit);
        // Charge has an empty class, so its config leaves the key out instead of sending an empty
        // string.
        if (*s.deviceClass) payload += ",\"device_class\":" + JsonString(s.deviceClass);
        payload += ",\"state_class\":" + JsonString(s.stateClass) + ",\"availability\":" + availability +
                   ",\"device\":" + device + "}";
        // Sent with QoS 1 and retained, so a Home Assistant that subscribes later still receives
        // it. Meter bench1-COM1 gives homeassistant/sensor/kestrov_bench1-COM1/voltage/config
        // under the default prefix.
        configs.push_back({settings.discoveryPrefix + "/sensor/" + node + "/" + s.key + "/config", std::move(payload),
                           1, true});
    }
    return configs;
}
