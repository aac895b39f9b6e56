// Rows of a recording: byte-exact CSV and JSON lines, whatever the locale's decimal mark.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <regex>
#include <string>

#include "reading/reading_value.h"
#include "record/columns.h"
#include "record/row_format.h"
#include "tests/record/fixed_zone.h"

namespace {

using namespace std::chrono;

// 2026-12-16T13:03:07.250Z
const system_clock::time_point kWall = system_clock::from_time_t(1797426187) + milliseconds(250);

// Moves both clocks by the same amount: the steady time counts from its epoch, the wall time from
// kWall. The casts cut the double down to whole clock ticks, so 1.5 turns 13:03:07.250 into
// 13:03:08.750.
TimedReading Reading(const char* voltage, const char* current, double seconds)
{
    return {voltage, current, steady_clock::time_point(duration_cast<steady_clock::duration>(duration<double>(seconds))),
            kWall + duration_cast<system_clock::duration>(duration<double>(seconds))};
}

TEST(RowFormat, CsvHeaderAndRowsAreByteExactWithEitherMark)
{
    // In a POSIX zone string the sign counts westwards, so CET-1 lies one hour east of Greenwich
    // and its rows end in +01:00.
    FixedZone zone("CET-1");
    // The parser stores the locale's mark: the same readings arrive as "12,34" or "12.34".
    for (const char mark : {'.', ','}) {
        SCOPED_TRACE(std::string("mark ") + mark);
        auto text = [mark](std::string t) {
            for (char& c : t) if (c == '.') c = mark;
            return t;
        };
        std::string out(HeaderRow(RecordFormat::Csv));
        AppendRow(out, RecordFormat::Csv, Reading(text("12.34").c_str(), text("1.234").c_str(), 0), {0.0, 0, 0});
        // A current of zero still has a power, 0, but no resistance: nothing can be divided by it,
        // so that field stays empty between its commas. The texts keep their trailing zeros, 12.30
        // and 0.000.
        AppendRow(out, RecordFormat::Csv, Reading(text("12.30").c_str(), text("0.000").c_str(), 1.5),
                  {1.5, 0.000257083333, 0.003172408333});
        // Here the two times round differently. Wall time 13:03:07.250 plus 3723.0626 s is
        // 14:05:10.3126, written cut to .312, while the elapsed 3723.0626 is rounded to 3723.063.
        // CSV also keeps the plus of +2.50.
        AppendRow(out, RecordFormat::Csv, Reading(text("-5.00").c_str(), text("+2.50").c_str(), 3723.0626), {3723.0626, 2, 20});
        EXPECT_EQ(out,
                  "time,elapsed_s,voltage_V,current_A,power_W,resistance_ohm,charge_Ah,energy_Wh\n"
                  "2026-12-16T14:03:07.250+01:00,0.000,12.34,1.234,15.22756,10,0,0\n"
                  "2026-12-16T14:03:08.750+01:00,1.500,12.30,0.000,0,,0.000257083333,0.003172408333\n"
                  "2026-12-16T15:05:10.312+01:00,3723.063,-5.00,+2.50,-12.5,-2,2,20\n");
    }
}

TEST(RowFormat, JsonLinesCarryTheSameFieldsAsValidNumbers)
{
    FixedZone zone("UTC+3:30");
    EXPECT_EQ(HeaderRow(RecordFormat::JsonLines), "");
    std::string out;
    // The elapsed field comes from the values, not from the reading's clocks: the reading is made
    // at 0 seconds and the row says 0.250.
    AppendRow(out, RecordFormat::JsonLines, Reading("12,34", "1,234", 0), {0.25, 0.5, 6});
    // JSON numbers allow neither a leading plus nor extra leading zeros, so +01.5 has to become
    // 1.5. Trailing zeros are legal, and 0.000 stays as it is. The resistance that cannot be
    // computed is written as null, because a JSON field cannot be left blank.
    AppendRow(out, RecordFormat::JsonLines, Reading("+01.5", "0.000", 0), {1, 0, 0});
    AppendRow(out, RecordFormat::JsonLines, Reading("-00,5", "5.", 0), {2, 0, 0});
    EXPECT_EQ(out,
              "{\"time\":\"2026-12-16T09:33:07.250-03:30\",\"elapsed_s\":0.250,\"voltage_V\":12.34,"
              "\"current_A\":1.234,\"power_W\":15.22756,\"resistance_ohm\":10,\"charge_Ah\":0.5,\"energy_Wh\":6}\n"
              "{\"time\":\"2026-12-16T09:33:07.250-03:30\",\"elapsed_s\":1.000,\"voltage_V\":1.5,"
              "\"current_A\":0.000,\"power_W\":0,\"resistance_ohm\":null,\"charge_Ah\":0,\"energy_Wh\":0}\n"
              "{\"time\":\"2026-12-16T09:33:07.250-03:30\",\"elapsed_s\":2.000,\"voltage_V\":-0.5,"
              "\"current_A\":5,\"power_W\":-2.5,\"resistance_ohm\":-0.1,\"charge_Ah\":0,\"energy_Wh\":0}\n");
}

TEST(RowFormat, TextsThatAreNotNumbersLeaveTheirFieldsEmpty)
{
    FixedZone zone("UTC0");
    std::string csv, json;
    // One bad text empties its own field and the two that need it: without a voltage there is
    // neither power nor resistance, while the current 1.000 is still written.
    AppendRow(csv, RecordFormat::Csv, Reading("+-,.1", "1,000", 0), {0, 0, 0});
    AppendRow(json, RecordFormat::JsonLines, Reading("12,00", "1,2,3", 0), {0, 0, 0});
    EXPECT_EQ(csv, "2026-12-16T13:03:07.250+00:00,0.000,,1.000,,,0,0\n");
    EXPECT_EQ(json, "{\"time\":\"2026-12-16T13:03:07.250+00:00\",\"elapsed_s\":0.000,\"voltage_V\":12.00,"
                    "\"current_A\":null,\"power_W\":null,\"resistance_ohm\":null,\"charge_Ah\":0,\"energy_Wh\":0}\n");
}

// Every format writes the columns of the one table, under its names and in its order (the
// viewer reads rows by the same table).
TEST(RowFormat, RowsCarryTheColumnsOfTheTableInItsOrder)
{
    FixedZone zone("UTC0");
    std::string csv, json, influx;
    AppendRow(csv, RecordFormat::Csv, Reading("12,34", "1,234", 0), {0, 0, 0});
    AppendRow(json, RecordFormat::JsonLines, Reading("12,34", "1,234", 0), {0, 0, 0});
    AppendRow(influx, RecordFormat::Influx, Reading("12,34", "1,234", 0), {0, 0, 0});
    std::string csvHeader, jsonKeys, influxFields;
    for (const ColumnInfo& column : Columns) {
        csvHeader += (csvHeader.empty() ? "" : ",") + std::string(column.name);
        jsonKeys += std::string(column.name) + " ";
        if (!column.influx.empty()) influxFields += std::string(column.influx) + " ";
    }
    EXPECT_EQ(std::string(HeaderRow(RecordFormat::Csv)), csvHeader + "\n");
    EXPECT_EQ(std::count(csv.begin(), csv.end(), ','), static_cast<long>(ColumnCount) - 1);
    const auto names = [](const std::string& line, const char* pattern) {
        std::string found;
        const std::regex name(pattern);
        for (auto m = std::sregex_iterator(line.begin(), line.end(), name); m != std::sregex_iterator(); ++m)
            found += (*m)[1].str() + " ";
        return found;
    };
    EXPECT_EQ(names(json, "\"([a-zA-Z_]+)\":"), jsonKeys);
    // The name must follow a space or a comma, so the measurement at the start of the line is not
    // taken for a field. AppendRow writes no meter tag; one would match this pattern as well.
    EXPECT_EQ(names(influx, "[ ,]([a-z]+)="), influxFields);
}

TEST(RowFormat, ReadingValues)
{
    struct Case {
        const char* text;
        bool valid;
        double value;
    };
    // One optional sign, then digits with at most one mark, which may come first or last: 5. and
    // ,5 are numbers, a lone sign is not. Exponents, nan and leading spaces are refused, though
    // number parsers in the standard library take some of them.
    const Case cases[] = {
        {"12,34", true, 12.34}, {"12.34", true, 12.34}, {"+1.50", true, 1.5}, {"-0,25", true, -0.25},
        {"5.", true, 5},        {",5", true, 0.5},      {"00012", true, 12},  {"", false, 0},
        {"+", false, 0},        {"-", false, 0},        {"1,2,3", false, 0},  {"+-1", false, 0},
        {"++1", false, 0},      {"1e5", false, 0},      {"nan", false, 0},    {" 1", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto value = ReadingValue(c.text);
        ASSERT_EQ(value.has_value(), c.valid);
        if (c.valid) {
            EXPECT_DOUBLE_EQ(*value, c.value);
        }
    }
}

// The conversion of short texts is exact: each reading shape gives the very double (sign of zero
// included) that from_chars gives, for every digit string of five digits and every place of the
// mark, with and without a sign; and longer texts too.
TEST(RowFormat, ReadingValuesAreTheCorrectlyRoundedNumbers)
{
    // from_chars takes neither a leading plus nor a comma, so both are changed first. It must also
    // use up the whole text; stopping early would give a wrong reference without an error code.
    const auto reference = [](std::string text) {
        if (!text.empty() && text[0] == '+') text.erase(0, 1);
        for (char& c : text) c = c == ',' ? '.' : c;
        double value = 0;
        const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
        EXPECT_TRUE(result.ec == std::errc() && result.ptr == text.data() + text.size()) << text;
        return value;
    };
    const auto same = [&](const std::string& text) {
        const auto value = ReadingValue(text);
        if (!value) return false;
        const double expected = reference(text);
        // Compares bytes because == holds -0.0 and 0.0 to be equal.
        return std::memcmp(&*value, &expected, sizeof expected) == 0;
    };
    for (int n = 0; n < 100000; ++n) {
        char digits[12];  // room for any int: the optimiser cannot always see that n stays below 100000
        std::snprintf(digits, sizeof digits, "%05d", n);
        // Six places for the mark, from before the first digit to after the last: 01234 gives
        // .01234 up to 01234. and each runs with three signs.
        for (std::size_t mark = 0; mark <= 5; ++mark) {
            std::string text(digits);
            text.insert(mark, 1, n % 2 ? ',' : '.');
            for (const char* sign : {"", "-", "+"})
                ASSERT_TRUE(same(sign + text)) << sign + text;
        }
        ASSERT_TRUE(same(digits));
    }
    // 9007199254740993 is 2^53 + 1, which no double holds; it lies midway between two and rounds
    // to the even one, 9007199254740992.
    for (const char* text : {"0.1", "-0", "-0,000", "123456789012345", "1234567890123456", "0.000000000000001",
                             "9007199254740993", "4.35", "99999.99999999999",
                             "0.30000000000000004441", "1.7976931348623157"})
        EXPECT_TRUE(same(text)) << text;
}

TEST(RowFormat, FileStampsAndTimesAcrossZones)
{
    struct Case {
        const char* zone;
        const char* iso;
        const char* stamp;
    };
    // The four rows are the same instant, so the zone alone moves the text: 13:03 UTC plus 5:45 is
    // 18:48. The stamp uses local time too.
    const Case cases[] = {
        {"UTC0", "2026-12-16T13:03:07.250+00:00", "20261216-130307"},
        {"CET-1", "2026-12-16T14:03:07.250+01:00", "20261216-140307"},
        {"EST5", "2026-12-16T08:03:07.250-05:00", "20261216-080307"},
        {"NPT-5:45", "2026-12-16T18:48:07.250+05:45", "20261216-184807"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone);
        FixedZone zone(c.zone);
        EXPECT_EQ(IsoLocalTime(kWall), c.iso);
        EXPECT_EQ(FileStamp(kWall), c.stamp);
    }
}

}  // namespace

TEST(RowFormat, InfluxLinesTagTheMeterAndLeaveOutWhatIsNotANumber)
{
    // The line ends in nanoseconds: 1797508987250 ms becomes 1797508987250000000.
    const auto wall = std::chrono::system_clock::time_point(std::chrono::milliseconds(1797508987250));
    const RowValues values{1.25, 0.000123, 0.00152};
    std::string out;
    AppendInfluxRow(out, "bench1-COM1", TimedReading{"12,34", "1,234", {}, wall, false}, values);
    EXPECT_EQ(out, "kestrov,meter=bench1-COM1 voltage=12.34,current=1.234,power=15.22756,resistance=10,"
                   "charge=0.000123,energy=0.00152 1797508987250000000\n");
    out.clear();
    // AppendRow has no meter name to give, so the tag is missing. The current is written as the
    // number 0 rather than the text 0,000, and resistance is left out whole, as line protocol has
    // no null.
    AppendRow(out, RecordFormat::Influx, TimedReading{"12,34", "0,000", {}, wall, false}, values);
    EXPECT_EQ(out, "kestrov voltage=12.34,current=0,power=0,charge=0.000123,energy=0.00152 1797508987250000000\n");
    out.clear();
    AppendInfluxRow(out, "m", TimedReading{"--,--", "1,000", {}, wall, false}, values);
    EXPECT_EQ(out, "kestrov,meter=m current=1,charge=0.000123,energy=0.00152 1797508987250000000\n");
    EXPECT_EQ(HeaderRow(RecordFormat::Influx), "");
}
