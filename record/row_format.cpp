/*
 * Turns one reading and its running values into one line of text, appended to a string the caller
 * owns. AppendRow walks Columns for CSV and JSON lines and passes Influx rows on to
 * AppendInfluxRow, which walks the same table with the parsed numbers. In CSV and JSON, voltage
 * and current come from the meter's own texts, while computed values go through AppendNumber or
 * AppendFixed. Nothing is kept between calls.
 */
#include "record/row_format.h"

#include <charconv>
#include <cstdint>
#include <cstdio>

#include "platform/rtl/local_time.h"
#include "record/columns.h"

namespace {

// The reading text with "." as its mark, otherwise as the meter sent it.
void AppendCsvReading(std::string& out, std::string_view text)
{
    // A comma left in place would split the field, since commas separate the columns: "12,34" goes
    // out as "12.34".
    for (const char c : text) out.push_back(c == ',' ? '.' : c);
}

// The reading text as a JSON number: same digits, but without a "+", without leading zeros and
// with a zero before a bare mark, as the JSON grammar wants ("+01,5" is 1.5, "5." is 5).
void AppendJsonReading(std::string& out, std::string_view text)
{
    // JSON allows a leading minus but no plus, so only the minus is carried over before the sign
    // is cut off.
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        if (text.front() == '-') out.push_back('-');
        text.remove_prefix(1);
    }
    // Without a mark this is npos, so the whole text counts as the integer part and the fraction
    // stays empty.
    const auto mark = text.find_first_of(",.");
    std::string_view whole = text.substr(0, mark);
    const std::string_view fraction = mark == std::string_view::npos ? std::string_view() : text.substr(mark + 1);
    while (whole.size() > 1 && whole.front() == '0') whole.remove_prefix(1);
    // A text such as ",5" has nothing before its mark and comes out as 0.5.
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
    // std::to_chars ignores the locale, so the mark is a dot everywhere. The general form drops
    // trailing zeros and turns to an exponent for small values: 10.0 prints as 10 and 0.00001234
    // as 1.234e-05.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general,
                                      kSignificantDigits);
    out.append(buffer, result.ptr);
}

void AppendFixed(std::string& out, double value, int decimals)
{
    char buffer[48];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    // The digits before the mark are not limited, so a huge value can outgrow the buffer; to_chars
    // then reports an error and nothing is appended.
    if (result.ec == std::errc()) out.append(buffer, result.ptr);
}

std::string_view HeaderRow(RecordFormat format) { return format == RecordFormat::Csv ? CsvHeaderLine : ""; }

std::string_view FileExtension(RecordFormat format)
{
    return format == RecordFormat::Csv ? "csv" : format == RecordFormat::JsonLines ? "jsonl" : "lp";
}

void AppendRow(std::string& out, RecordFormat format, const TimedReading& reading, const RowValues& values)
{
    if (format == RecordFormat::Influx) return AppendInfluxRow(out, {}, reading, values);
    const bool csv = format == RecordFormat::Csv;
    auto none = [&] {
        if (!csv) out.append("null");
    };
    // Validity comes from the parsed number, not from the text, so a text that did not parse is
    // not copied into the row.
    auto reading_text = [&](std::string_view text, bool valid) {
        if (!valid) return none();
        if (csv) {
            AppendCsvReading(out, text);
        } else {
            AppendJsonReading(out, text);
        }
    };
    auto number = [&](const std::optional<double>& value) { value ? AppendNumber(out, *value) : none(); };

    // Each field: "," or its JSON name, then the value or an empty field / null when there is none.
    for (const ColumnInfo& column : Columns) {
        const bool first = column.column == Columns.front().column;
        if (csv) {
            if (!first) out.push_back(',');
        } else {
            out.append(first ? "{\"" : ",\"").append(column.name).append("\":");
        }
        switch (column.column) {
        case Column::Time:
            if (!csv) out.push_back('"');
            out.append(IsoLocalTime(reading.wall));
            if (!csv) out.push_back('"');
            break;
        case Column::Elapsed: AppendFixed(out, values.elapsedSeconds, 3); break;
        case Column::Voltage: reading_text(reading.voltage, reading.volts.has_value()); break;
        case Column::Current: reading_text(reading.current, reading.amperes.has_value()); break;
        case Column::Power: number(reading.watts); break;
        case Column::Resistance: number(reading.ohms); break;
        case Column::Charge: AppendNumber(out, values.ampereHours); break;
        case Column::Energy: AppendNumber(out, values.wattHours); break;
        }
    }
    if (!csv) out.push_back('}');
    out.push_back('\n');
}

void AppendInfluxRow(std::string& out, std::string_view meter, const TimedReading& reading, const RowValues& values)
{
    out.append("kestrov");
    if (!meter.empty()) out.append(",meter=").append(meter);
    // The numbers only, in the columns' order; a value that is not a number is left out.
    char separator = ' ';
    for (const ColumnInfo& column : Columns) {
        std::optional<double> value;
        switch (column.column) {
        case Column::Time:
        case Column::Elapsed: break;
        case Column::Voltage: value = reading.volts; break;
        case Column::Current: value = reading.amperes; break;
        case Column::Power: value = reading.watts; break;
        case Column::Resistance: value = reading.ohms; break;
        case Column::Charge: value = values.ampereHours; break;
        case Column::Energy: value = values.wattHours; break;
        }
        // Time and elapsed get no value above, so they are skipped here just like a voltage that
        // did not parse.
        if (column.influx.empty() || !value) continue;
        out.push_back(separator);
        out.append(column.influx).push_back('=');
        AppendNumber(out, *value);
        // Switched only after a field was written, so the space that must precede the fields
        // stands before the first one present, even when voltage is missing.
        separator = ',';
    }
    out.push_back(' ');
    out.append(std::to_string(
        std::chrono::duration_cast<std::chrono::nanoseconds>(reading.wall.time_since_epoch()).count()));
    out.push_back('\n');
}

std::string IsoLocalTime(std::chrono::system_clock::time_point when)
{
    const LocalTime t = ToLocalTime(when);
    char text[48];
    // The sign is printed on its own, so hours and minutes need the absolute offset: -210 minutes
    // gives 210 / 60 = 3 and 210 % 60 = 30, written -03:30.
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
    // Fixed widths with the year first make the stamps sort by local time as plain text.
    std::snprintf(text, sizeof text, "%04d%02d%02d-%02d%02d%02d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    return text;
}
