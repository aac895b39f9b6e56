#pragma once
// The columns of a recording, in their order: what the writer puts in every row and what
// kestrov-view reads back. The CSV header is their names joined by ","; JSON lines use the same
// names as keys; the Influx lines use the short names of the numbers. One table for both sides,
// so that the writer and the reader cannot disagree.
#include <array>
#include <cstddef>
#include <string_view>

enum class Column { Time, Elapsed, Voltage, Current, Power, Resistance, Charge, Energy };

struct ColumnInfo {
    Column column;
    std::string_view name;    // "voltage_V": the CSV header's word and the JSON key
    std::string_view unit;    // "V"; empty for the time
    std::string_view influx;  // the Influx field ("voltage"); empty for the columns it has not
    // Empty in CSV and null in JSON when the reading's text is not a number (or, for the
    // resistance, at zero current).
    bool mayBeEmpty;
};

inline constexpr std::array<ColumnInfo, 8> Columns = {{
    {Column::Time, "time", "", "", false},
    {Column::Elapsed, "elapsed_s", "s", "", false},
    {Column::Voltage, "voltage_V", "V", "voltage", true},
    {Column::Current, "current_A", "A", "current", true},
    {Column::Power, "power_W", "W", "power", true},
    {Column::Resistance, "resistance_ohm", "ohm", "resistance", true},
    {Column::Charge, "charge_Ah", "Ah", "charge", false},
    {Column::Energy, "energy_Wh", "Wh", "energy", false},
}};
inline constexpr std::size_t ColumnCount = Columns.size();

// The CSV header row, and the same without its line end.
inline constexpr std::string_view CsvHeaderLine =
    "time,elapsed_s,voltage_V,current_A,power_W,resistance_ohm,charge_Ah,energy_Wh\n";
inline constexpr std::string_view CsvHeader = CsvHeaderLine.substr(0, CsvHeaderLine.size() - 1);

// The table is in the enumeration's order, and the header is its names joined by ",".
constexpr bool ColumnsAreConsistent()
{
    std::size_t at = 0;
    for (std::size_t i = 0; i < ColumnCount; ++i) {
        if (static_cast<std::size_t>(Columns[i].column) != i) return false;
        if (i > 0 && (at >= CsvHeader.size() || CsvHeader[at++] != ',')) return false;
        if (CsvHeader.substr(at, Columns[i].name.size()) != Columns[i].name) return false;
        at += Columns[i].name.size();
    }
    return at == CsvHeader.size();
}
static_assert(ColumnsAreConsistent(), "the CSV header must be the column names in the table's order");

constexpr const ColumnInfo& ColumnOf(Column column) { return Columns[static_cast<std::size_t>(column)]; }
