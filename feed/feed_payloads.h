#pragma once
// The feed's messages: topics and JSON payloads, the same from both programs. The state carries
// the recording's field names, so a row and a state of the same reading read alike. Pure
// functions, any thread.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "feed/feed_settings.h"
#include "record/row_format.h"
#include "record/timed_reading.h"

struct FeedMessage {
    std::string topic;
    std::string payload;
    int qos = 0;
    bool retain = false;
};

// {"time":"...","elapsed_s":..,"voltage_V":..,"current_A":..,"power_W":..,"resistance_ohm":..|null,
//  "charge_Ah":..,"energy_Wh":..,"samples":N}: the recording's JSON row plus the readings taken
// since the last state.
std::string StateJson(const TimedReading& reading, const RowValues& values, std::uint64_t samples);
// {"program":..,"version":..,"port":..,"device":..,"speed":..,"host":..}
std::string MetaJson(const FeedMeta& meta);
// {"time":"...","event":NAME,"message":TEXT}
std::string EventJson(std::string_view name, std::string_view message, std::chrono::system_clock::time_point when);
// One retained Home Assistant config per sensor (voltage, current, power, energy, charge).
std::vector<FeedMessage> DiscoveryConfigs(const FeedSettings& settings);
// The topic Home Assistant announces itself on ("homeassistant/status").
std::string DiscoveryStatusTopic(const FeedSettings& settings);

// `text` as a JSON string, quotes included.
std::string JsonString(std::string_view text);
