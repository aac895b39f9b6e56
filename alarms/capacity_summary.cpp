/*
 * Turns the figures of a finished run into a result, then into one CSV row or a block of text for
 * the terminal. MakeRunResult decides which totals and which end count: a stop's snapshot when
 * there is one, the whole run otherwise. The formatting functions only read that result, so the
 * row and the text agree on every figure. AppendSummary builds on SummaryRow and reports trouble
 * as text, with an empty string meaning success.
 */
#include "alarms/capacity_summary.h"

#include <utility>

#include "platform/posix/output_file.h"
#include "record/row_format.h"

const char* const SummaryHeader = "start,end,duration_s,charge_Ah,energy_Wh,mean_V,mean_A,min_V,end_reason\n";

namespace {

// A CSV field, quoted when it holds a comma, a quote or a line end (a rule's text may).
void AppendField(std::string& out, const std::string& text)
{
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        out += text;
        return;
    }
    // Quotes inside the field are doubled so that a CSV reader can tell them from the closing one:
    // a "b", c is written as "a ""b"", c".
    out += '"';
    for (const char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

std::string Number(double value)
{
    std::string text;
    AppendNumber(text, value);
    return text;
}

}  // namespace

std::string SummaryRow(const RunResult& result)
{
    const RunTotals& t = result.totals;
    std::string row = IsoLocalTime(result.start) + ',' + IsoLocalTime(result.end) + ',';
    AppendFixed(row, result.durationSeconds, 3);
    row += ',' + Number(t.ampereHours) + ',' + Number(t.wattHours) + ',';
    // Means and the minimum of no reading at all are empty, not a made-up zero.
    if (t.readings) row += Number(t.MeanVolts()) + ',' + Number(t.MeanAmperes());
    else row += ',';
    // With no readings, the else branch's comma and this one leave both means empty, so the row
    // still has nine fields under SummaryHeader.
    row += ',';
    if (t.minVolts) row += Number(*t.minVolts);
    row += ',';
    AppendField(row, result.endReason);
    row += '\n';
    return row;
}

std::string SummaryText(const RunResult& result)
{
    const RunTotals& t = result.totals;
    std::string duration;
    AppendFixed(duration, result.durationSeconds, 3);
    std::string text = "start      " + IsoLocalTime(result.start) + "\n" + "end        " + IsoLocalTime(result.end) +
                       "\n" + "duration   " + duration + " s\n" + "charge     " + Number(t.ampereHours) + " Ah\n" +
                       "energy     " + Number(t.wattHours) + " Wh\n";
    if (t.readings) {
        text += "mean       " + Number(t.MeanVolts()) + " V  " + Number(t.MeanAmperes()) + " A\n";
        // Totals built by the evaluator set minVolts with the first counted reading, so the 0 here
        // stands in only for totals filled in some other way.
        text += "min        " + Number(t.minVolts.value_or(0)) + " V\n";
    } else {
        text += "readings   none\n";
    }
    text += "end reason " + result.endReason + "\n";
    return text;
}

std::string AppendSummary(const std::string& path, const RunResult& result)
{
    const int error = AppendLines(path, SummaryHeader, SummaryRow(result));
    if (error == 0) return {};
    if (error == NotARegularFile)
        return "cannot append to " + path + ": it is not a regular file. Give --summary a file.";
    return "cannot append to " + path + ": " + ErrorText(error) + ". Give --summary a file in a writable folder.";
}

RunResult MakeRunResult(const std::optional<AlarmEvent>& stop, const RunTotals& totals,
                        std::chrono::steady_clock::time_point start, std::chrono::system_clock::time_point startWall,
                        std::chrono::steady_clock::time_point end, std::chrono::system_clock::time_point endWall,
                        std::string endReason)
{
    // Whole milliseconds, rounded down, as a recording's elapsed_s.
    const auto seconds = [start](std::chrono::steady_clock::time_point t) {
        // Flooring before the division keeps the three printed decimals from rounding up: 1.2509 s
        // becomes 1250 ms and is written as 1.250.
        return static_cast<double>(std::chrono::floor<std::chrono::milliseconds>(t - start).count()) / 1000.0;
    };
    RunResult result;
    result.start = startWall;
    result.endReason = std::move(endReason);
    if (stop) {
        // The capacity test's figures: frozen where the stop's condition began to hold.
        result.totals = stop->totals;
        // The end is the last reading inside the snapshot, not the moment the stop fired. For a 5
        // s hold that began at 100 s and fired at 105 s, the duration is 100.000. A snapshot
        // without readings has only default time points, so the stop event's own times are used
        // then.
        const bool counted = result.totals.readings > 0;
        result.end = counted ? result.totals.lastWall : stop->wall;
        result.durationSeconds = seconds(counted ? result.totals.last : stop->when);
    } else {
        result.totals = totals;
        result.end = endWall;
        result.durationSeconds = seconds(end);
    }
    return result;
}
