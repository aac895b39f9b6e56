#include "record/row_format.h"

#include <charconv>
#include <cstdint>
#include <cstdio>

#include "platform/rtl/local_time.h"
#include "reading/reading_value.h"

namespace {

constexpr std::string_view kCsvHeader =
    "time,elapsed_s,voltage_V,current_A,power_W,resistance_ohm,charge_Ah,energy_Wh\n";

// The reading text with "." as its mark, otherwise as the meter sent it.
void AppendCsvReading(std::string& out, std::string_view text)
{
    for (const char c : text) out.push_back(c == ',' ? '.' : c);
}

// The reading text as a JSON number: same digits, but without a "+", without leading zeros and
// with a zero before a bare mark, as the JSON grammar wants ("+01,5" is 1.5, "5." is 5).
void AppendJsonReading(std::string& out, std::string_view text)
{
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        if (text.front() == '-') out.push_back('-');
        text.remove_prefix(1);
    }
    const auto mark = text.find_first_of(",.");
    std::string_view whole = text.substr(0, mark);
    const std::string_view fraction = mark == std::string_view::npos ? std::string_view() : text.substr(mark + 1);
    while (whole.size() > 1 && whole.front() == '0') whole.remove_prefix(1);
    if (whole.empty()) whole = "0";
    out.append(whole);
    if (!fraction.empty()) {
        out.push_back('.');
        out.append(fraction);
    }
}

}  // namespace

// Ten significant digits: more than the readings carry, fewer than the noise of double arithmetic
// (12.34 * 1.234 prints as 15.22756, not 15.227559999999999).
constexpr int kSignificantDigits = 10;

void AppendNumber(std::string& out, double value)
{
    if (value == 0) value = 0;  // no "-0"
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general,
                                      kSignificantDigits);
    out.append(buffer, result.ptr);
}

void AppendFixed(std::string& out, double value, int decimals)
{
    char buffer[48];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    if (result.ec == std::errc()) out.append(buffer, result.ptr);
}

std::string_view HeaderRow(RecordFormat format) { return format == RecordFormat::Csv ? kCsvHeader : ""; }

std::string_view FileExtension(RecordFormat format)
{
    return format == RecordFormat::Csv ? "csv" : format == RecordFormat::JsonLines ? "jsonl" : "lp";
}

namespace {

// A line of InfluxDB's line protocol; a value that is not a number is left out.
void AppendInfluxLine(std::string& out, std::string_view meter, const TimedReading& reading, const RowValues& values,
                      const std::optional<double>& volts, const std::optional<double>& amperes,
                      const std::optional<double>& watts, const std::optional<double>& ohms)
{
    out.append("kestrov");
    if (!meter.empty()) out.append(",meter=").append(meter);
    char separator = ' ';
    auto field = [&](std::string_view name, const std::optional<double>& value) {
        if (!value) return;
        out.push_back(separator);
        out.append(name).push_back('=');
        AppendNumber(out, *value);
        separator = ',';
    };
    field("voltage", volts);
    field("current", amperes);
    field("power", watts);
    field("resistance", ohms);
    field("charge", values.ampereHours);
    field("energy", values.wattHours);
    out.push_back(' ');
    out.append(std::to_string(
        std::chrono::duration_cast<std::chrono::nanoseconds>(reading.wall.time_since_epoch()).count()));
    out.push_back('\n');
}

}  // namespace

void AppendRow(std::string& out, RecordFormat format, const TimedReading& reading, const RowValues& values)
{
    if (format == RecordFormat::Influx) return AppendInfluxRow(out, {}, reading, values);
    const ReadingNumbers numbers = NumbersOf(reading.voltage, reading.current);
    const bool csv = format == RecordFormat::Csv;
    // Each field: its JSON name, then the value or an empty field / null when there is none.
    auto field = [&](std::string_view name, bool first) {
        if (csv) {
            if (!first) out.push_back(',');
        } else {
            out.append(first ? "{\"" : ",\"").append(name).append("\":");
        }
    };
    auto none = [&] {
        if (!csv) out.append("null");
    };
    auto reading_text = [&](std::string_view text, bool valid) {
        if (!valid) return none();
        if (csv) {
            AppendCsvReading(out, text);
        } else {
            AppendJsonReading(out, text);
        }
    };
    auto number = [&](const std::optional<double>& value) { value ? AppendNumber(out, *value) : none(); };

    field("time", true);
    if (!csv) out.push_back('"');
    out.append(IsoLocalTime(reading.wall));
    if (!csv) out.push_back('"');
    field("elapsed_s", false);
    AppendFixed(out, values.elapsedSeconds, 3);
    field("voltage_V", false);
    reading_text(reading.voltage, numbers.volts.has_value());
    field("current_A", false);
    reading_text(reading.current, numbers.amperes.has_value());
    field("power_W", false);
    number(numbers.watts);
    field("resistance_ohm", false);
    number(numbers.ohms);
    field("charge_Ah", false);
    AppendNumber(out, values.ampereHours);
    field("energy_Wh", false);
    AppendNumber(out, values.wattHours);
    if (!csv) out.push_back('}');
    out.push_back('\n');
}

void AppendInfluxRow(std::string& out, std::string_view meter, const TimedReading& reading, const RowValues& values)
{
    const ReadingNumbers numbers = NumbersOf(reading.voltage, reading.current);
    AppendInfluxLine(out, meter, reading, values, numbers.volts, numbers.amperes, numbers.watts, numbers.ohms);
}

std::string IsoLocalTime(std::chrono::system_clock::time_point when)
{
    const LocalTime t = ToLocalTime(when);
    char text[48];
    const int offset = t.utcOffsetMinutes < 0 ? -t.utcOffsetMinutes : t.utcOffsetMinutes;
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02d:%02d", t.year, t.month, t.day,
                  t.hour, t.minute, t.second, t.millisecond, t.utcOffsetMinutes < 0 ? '-' : '+', offset / 60,
                  offset % 60);
    return text;
}

std::string FileStamp(std::chrono::system_clock::time_point when)
{
    const LocalTime t = ToLocalTime(when);
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02d%02d-%02d%02d%02d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    return text;
}
