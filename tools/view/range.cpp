/*
 * Turns a time range of a recording into figures, JSON text or a copy of its rows. Summarize looks
 * the rows up by elapsed_s and walks them once, feeding the spreads and the charge integrator, and
 * SummaryJson prints what it gathered. ExportRows works on row numbers and copies bytes from the
 * recording's file without parsing them again. ExportRows and WriteNewFile return an empty string
 * on success, and remove the output they began when a later step fails.
 */
#include "tools/view/range.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>

#include "platform/posix/output_file.h"
#include "platform/posix/paths.h"
#include "platform/posix/regular_file.h"
#include "reading/reading_value.h"
#include "record/integrator.h"

namespace {

struct Accumulator {
    double minimum = 0, maximum = 0, sum = 0;
    // The first value replaces the starting zeros; without that the minimum of 5, 4 and 6 would be
    // 0, not 4.
    void Add(double value, bool first)
    {
        minimum = first ? value : std::min(minimum, value);
        maximum = first ? value : std::max(maximum, value);
        sum += value;
    }
    Spread Result(std::uint64_t count) const
    {
        return count ? Spread{minimum, sum / static_cast<double>(count), maximum} : Spread{};
    }
};

// elapsed_s is written in milliseconds: the integrator gets them exactly, so a gap of exactly
// two seconds is integrated and one a millisecond longer is not, as when it was recorded.
std::chrono::steady_clock::time_point When(double seconds)
{
    // Rounding to the nearest millisecond keeps a product that falls a hair below a whole number
    // from losing one: 12.345 becomes 12345 ms.
    return std::chrono::steady_clock::time_point(std::chrono::milliseconds(std::llround(seconds * 1000)));
}

void AppendShortest(std::string& out, double value)
{
    if (value == 0) value = 0;  // no "-0"
    // The shortest form of a double takes at most 24 characters, so 32 bytes cannot run out and
    // the error code needs no check.
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

}  // namespace

RangeSummary Summarize(const Recording& recording, double from, double to)
{
    RangeSummary summary;
    summary.firstRow = recording.FirstRowFrom(from);
    // When to lies before from, the end could come out below the start and Rows() would wrap to a
    // huge number; the max makes the range empty.
    summary.endRow = std::max(summary.firstRow, recording.EndRowAfter(to));
    if (summary.Rows() == 0) return summary;
    summary.fromSeconds = recording.elapsed[summary.firstRow];
    summary.toSeconds = recording.elapsed[summary.endRow - 1];
    Accumulator volts, amperes, watts;
    ChargeIntegrator integrator;
    for (std::size_t row = summary.firstRow; row < summary.endRow; ++row) {
        const double v = recording.volts[row], a = recording.amperes[row];
        // A row lacking either reading adds to none of the sums, though Rows() still counts it.
        // The integrator goes straight from the valued row before it to the one after, with the
        // time between them.
        if (std::isnan(v) || std::isnan(a)) continue;
        const bool first = summary.valued == 0;
        volts.Add(v, first);
        amperes.Add(a, first);
        watts.Add(Watts(v, a), first);
        integrator.Add(When(recording.elapsed[row]), a, Watts(v, a));
        ++summary.valued;
    }
    summary.volts = volts.Result(summary.valued);
    summary.amperes = amperes.Result(summary.valued);
    summary.watts = watts.Result(summary.valued);
    summary.ampereHours = integrator.AmpereHours();
    summary.wattHours = integrator.WattHours();
    return summary;
}

std::string SummaryJson(const RangeSummary& summary)
{
    std::string out = "{";
    const bool rows = summary.Rows() > 0, valued = summary.valued > 0;
    auto field = [&](const char* name, double value, bool known) {
        // Anything beyond the opening brace means a field is already there. The spread lambda puts
        // its comma unasked, so a field has to come before the first spread.
        if (out.size() > 1) out += ',';
        out.append("\"").append(name).append("\":");
        if (known) {
            AppendShortest(out, value);
        } else {
            out += "null";
        }
    };
    auto spread = [&](const char* name, const Spread& s) {
        out.append(",\"").append(name).append("\":");
        if (!valued) {
            out += "null";
            return;
        }
        out += "{\"min\":";
        AppendShortest(out, s.minimum);
        out += ",\"mean\":";
        AppendShortest(out, s.average);
        out += ",\"max\":";
        AppendShortest(out, s.maximum);
        out += '}';
    };
    field("from_s", summary.fromSeconds, rows);
    field("to_s", summary.toSeconds, rows);
    out.append(",\"rows\":").append(std::to_string(summary.Rows()));
    field("duration_s", summary.Duration(), rows);
    // With no rows these are 0 rather than null, since nothing was integrated.
    field("charge_Ah", summary.ampereHours, true);
    field("energy_Wh", summary.wattHours, true);
    spread("voltage_V", summary.volts);
    spread("current_A", summary.amperes);
    spread("power_W", summary.watts);
    out += "}\n";
    return out;
}

namespace {

std::string CreateMessage(const std::string& out, int error)
{
    if (error == EEXIST) return out + ": exists already: name a new file (an existing one is never replaced)";
    return "cannot create " + out + ": " + ErrorText(error);
}

}  // namespace

std::string WriteNewFile(const std::string& out, const std::string& data)
{
    OutputFile file;
    // Returns before any removal: on EEXIST the file under that name is not ours and must survive.
    if (const int error = file.CreateNew(out)) return CreateMessage(out, error);
    std::size_t written = 0;
    int error = file.Write(data, written);
    if (!error) error = file.Sync();
    if (error) {
        file.Close();
        posix::RemoveFile(out);
        return "cannot write " + out + ": " + ErrorText(error);
    }
    file.Close();
    return {};
}

std::string ExportRows(const Recording& recording, std::size_t firstRow, std::size_t endRow, const std::string& out)
{
    const posix::FileDescriptor source = posix::OpenToRead(recording.path);
    if (!source) return "cannot open " + recording.path + ": " + ErrorText(errno);
    // The rows are copied from where they lay when read: another file under the name would give
    // other bytes (parts of lines) while the export looked whole.
    posix::FileIdentity info;
    if (posix::IdentifyOpen(source.get(), info) != 0 || info.device != recording.device ||
        info.inode != recording.inode) {
        return "cannot export from " + recording.path +
               ": it was replaced by another file since it was read: open it again to export from it";
    }
    OutputFile file;
    if (const int error = file.CreateNew(out)) return CreateMessage(out, error);
    std::string failure;
    std::string block;
    // Copies [begin, end) of the recording's file.
    auto copy = [&](std::uint64_t begin, std::uint64_t end) {
        while (begin < end && failure.empty()) {
            // Sized anew each round so that a read cannot pass end: 2.5 MiB goes as 1, 1 and 0.5
            // MiB when each read is full.
            block.resize(static_cast<std::size_t>(std::min<std::uint64_t>(end - begin, std::uint64_t{1} << 20)));
            const long long n = posix::ReadAt(source.get(), block.data(), block.size(), begin);
            if (n <= 0) {
                failure = "cannot read " + recording.path + ": " + (n < 0 ? ErrorText(errno) : "it was cut shorter");
                break;
            }
            std::size_t written = 0;
            if (const int error = file.Write(std::string_view(block.data(), static_cast<std::size_t>(n)), written))
                failure = "cannot write " + out + ": " + ErrorText(error);
            // Moves on by what was read, which can be less than asked for; the next round takes
            // the rest.
            begin += static_cast<std::uint64_t>(n);
        }
    };
    copy(0, recording.dataStart);
    // The test also keeps endRow - 1 from wrapping when endRow is 0.
    if (firstRow < endRow) copy(recording.RowStart(firstRow), recording.RowEnd(endRow - 1));
    if (failure.empty()) {
        if (const int error = file.Sync()) failure = "cannot write " + out + ": " + ErrorText(error);
    }
    file.Close();
    if (!failure.empty()) posix::RemoveFile(out);
    return failure;
}
