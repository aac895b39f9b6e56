/*
 * Formats alarm events as CSV rows and hands them to a LineFile, which does the writing. The
 * constructor queues the header, each event then adds one row through EventRow, and Stop ends the
 * file.
 */
#include "alarms/events_file.h"

#include "record/row_format.h"

const char* const EventsHeader = "time,elapsed_s,event,rule,value\n";

namespace {

// A CSV field, quoted when it holds a comma, a quote or a line end.
void AppendField(std::string& out, std::string_view text)
{
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
        out.append(text);
        return;
    }
    out.push_back('"');
    for (const char c : text) {
        // A quote within a quoted field is written twice, as CSV requires.
        if (c == '"') out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
}

}  // namespace

std::string EventRow(const AlarmEvent& event, std::chrono::steady_clock::time_point start)
{
    std::string row = IsoLocalTime(event.wall);
    row.push_back(',');
    // Whole milliseconds, rounded down, as the recording's elapsed_s.
    const auto elapsed = std::chrono::floor<std::chrono::milliseconds>(event.when - start).count();
    AppendFixed(row, static_cast<double>(elapsed) / 1000.0, 3);
    row.push_back(',');
    row.append(EventName(event.kind));
    row.push_back(',');
    AppendField(row, event.ruleText);
    row.push_back(',');
    // An event without a value leaves the last field empty, which keeps it apart from a measured
    // 0.
    if (event.value) AppendNumber(row, *event.value);
    row.push_back('\n');
    return row;
}

std::string EventsFileName(const std::string& recordingName)
{
    const auto slash = recordingName.rfind('/');
    const auto dot = recordingName.rfind('.');
    // A dot counts as an extension only inside the last path part and not as its first character:
    // logs.d/run and logs/.run keep their whole name, while logs/run.csv loses .csv.
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
    return (hasExtension ? recordingName.substr(0, dot) : recordingName) + ".events.csv";
}

EventsFile::EventsFile(OutputFile file, std::string name, std::chrono::steady_clock::time_point start)
    : start_(start), lines_(std::move(file), std::move(name))
{
    // Appended in the constructor, before the object can be given to an evaluator, so the header
    // precedes the rows.
    lines_.Append(EventsHeader);
}

void EventsFile::AlarmHappened(const AlarmEvent& event) { lines_.Append(EventRow(event, start_)); }

void EventsFile::Stop() { lines_.Stop(); }

std::optional<std::string> EventsFile::TakeFailure() { return lines_.TakeFailure(); }
