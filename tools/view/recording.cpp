/*
 * Reads a recording, CSV or JSON lines, into columns in memory, and can go on later from where it
 * stopped. ReadMore opens the file at its first call, takes blocks from position_ on and hands
 * complete lines to ParseLine; a line whose end has not come yet waits in part_. ParseLine settles
 * the format, and StoreRow checks a row before adding it to the columns. The same Recording must
 * be passed at each call, since its rows and format steer the parsing. Failures leave a message in
 * error_; Finish, called last, judges what was left unended.
 */
#include "tools/view/recording.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string_view>

#include "platform/posix/regular_file.h"
#include "reading/reading_value.h"
#include "record/columns.h"

namespace {

constexpr std::size_t kBlock = std::size_t{1} << 20;
// Stands for an empty field, so that Summarize can tell it from a reading of 0 and skip it.
constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
constexpr std::string_view kHeader = CsvHeader;

// A number as the writer prints them, whatever the locale of the writer or of this process: the
// readings' own texts ("+01.500") or the shortest general form ("1.5e-05").
std::optional<double> Number(std::string_view text)
{
    if (text.empty()) return std::nullopt;
    // from_chars takes no leading plus, so texts like "+01.500" rest on ReadingValue. A text with
    // a comma goes straight to from_chars, which stops there and fails the full-length test below:
    // "1,5" is refused.
    if (text.find(',') == std::string_view::npos) {
        if (const auto value = ReadingValue(text)) return value;
    }
    double value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    // The whole text must be used up, so "1.5V" fails. from_chars also takes "inf" and "nan",
    // which isfinite turns away.
    if (result.ec != std::errc() || result.ptr != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// What a line held, for a message: its start in printable characters, or "binary data".
std::string Shown(std::string_view text)
{
    if (text.empty()) return "an empty line";
    // Control characters or bytes that are not UTF-8 make it binary data.
    int following = 0;  // continuation bytes a UTF-8 sequence still needs
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const bool continuation = (byte & 0xC0) == 0x80;
        // The bytes C3 A9 are one character: C3 sets following to 1 and A9 brings it back to 0. A
        // text that ends within a sequence still passes, as ParseLine may hand over just the first
        // 80 bytes of a line.
        if (following > 0) {
            if (!continuation) return "binary data";
            --following;
        } else if (byte < 0x20 ? c != '\t' : byte == 0x7F || continuation || byte >= 0xF8) {
            return "binary data";
        } else if (byte >= 0xC0) {
            following = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : 1;
        }
    }
    std::string shown = "\"";
    shown.append(text.substr(0, 60));
    if (text.size() > 60) shown += "...";
    return shown + "\"";
}

int Digits(std::string_view text, std::size_t at, std::size_t count)
{
    if (at + count > text.size()) return -1;
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
std::int64_t DaysFromCivil(int year, int month, int day)
{
    // January and February count as the end of the year before, which puts a leap day last and
    // lets the month lengths follow one pattern from March on.
    year -= month <= 2;
    // Division rounds toward zero; taking 399 off first puts year -1 (January of year 0) in era
    // -1.
    const int era = (year >= 0 ? year : year - 399) / 400;
    const int yearOfEra = year - era * 400;
    // Days before the month, counted from March: 2 / 5 = 0 for March, 155 / 5 = 31 for April.
    // 1970-01-01 becomes day 306 of 1969, for which the result below is 0.
    const int dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return std::int64_t{era} * 146097 + dayOfEra - 719468;
}

// "2026-12-16T14:03:07.250+01:00" (milliseconds and offset as the writer puts them; "Z" and no
// fraction are taken too). False for any other text.
bool ParseTime(std::string_view text, std::int64_t& utcMilliseconds, int& offsetMinutes)
{
    const int year = Digits(text, 0, 4), month = Digits(text, 5, 2), day = Digits(text, 8, 2);
    const int hour = Digits(text, 11, 2), minute = Digits(text, 14, 2), second = Digits(text, 17, 2);
    // The order matters: seconds that were read prove the text has at least 19 characters, so the
    // fixed indexes after them are in range.
    if (year < 0 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0 ||
        minute > 59 || second < 0 || second > 60 || text[4] != '-' || text[7] != '-' || text[10] != 'T' ||
        text[13] != ':' || text[16] != ':')
        return false;
    std::size_t at = 19;
    int millisecond = 0;
    if (at < text.size() && text[at] == '.') {
        int scale = 100;
        for (++at; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
            // ".250" adds 200, 50 and 0. After the third digit scale is 0, so further digits are
            // passed over and add nothing.
            millisecond += (text[at] - '0') * scale;
            scale /= 10;
        }
    }
    offsetMinutes = 0;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        const int hours = Digits(text, at + 1, 2), minutes = Digits(text, at + 4, 2);
        if (hours < 0 || minutes < 0 || at + 6 != text.size() || text[at + 3] != ':') return false;
        // "-05:30" gives -330: the sign covers hours and minutes alike.
        offsetMinutes = (text[at] == '-' ? -1 : 1) * (hours * 60 + minutes);
    } else if (!(at + 1 == text.size() && text[at] == 'Z')) {
        return false;
    }
    const std::int64_t seconds = DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
    // Local time less its offset: 14:03:07.250+01:00 becomes 13:03:07.250 UTC.
    utcMilliseconds = (seconds - std::int64_t{offsetMinutes} * 60) * 1000 + millisecond;
    return true;
}

// The fields of a row in the header's order: the writer's columns.
constexpr std::size_t Field(Column column) { return static_cast<std::size_t>(column); }
// These index both RowTexts and Columns. StoreRow reads everything from kElapsed to the end as
// numbers, so Time has to stay ahead of the numeric columns.
constexpr std::size_t kFields = ColumnCount, kTime = Field(Column::Time), kElapsed = Field(Column::Elapsed),
                      kVolts = Field(Column::Voltage), kAmperes = Field(Column::Current),
                      kCharge = Field(Column::Charge), kEnergy = Field(Column::Energy);

}  // namespace

std::size_t Recording::MemoryBytes() const
{
    return elapsed.capacity() * sizeof(double) + volts.capacity() * sizeof(double) +
           amperes.capacity() * sizeof(double) + ampereHours.capacity() * sizeof(float) +
           wattHours.capacity() * sizeof(float) + offsets.capacity() * sizeof(std::uint64_t);
}

std::size_t Recording::FirstRowFrom(double seconds) const
{
    // The binary search needs elapsed in rising order, which StoreRow enforces. A moment after the
    // last row gives Rows().
    return static_cast<std::size_t>(std::lower_bound(elapsed.begin(), elapsed.end(), seconds) - elapsed.begin());
}

std::size_t Recording::EndRowAfter(double seconds) const
{
    // Takes in every row of the same moment: with elapsed 0, 1, 1, 2, second 1 gives 3 here and 1
    // from FirstRowFrom, so two rows.
    return static_cast<std::size_t>(std::upper_bound(elapsed.begin(), elapsed.end(), seconds) - elapsed.begin());
}

RecordingReader::RecordingReader(std::string path) : path_(std::move(path)) {}

RecordingReader::~RecordingReader() = default;

// The open descriptor stays with the file that was read whatever happens to its name, so comparing
// it with what the path leads to now shows a deletion or a replacement. Empty means neither was
// seen, which includes a file not opened yet or one that could not be examined.
std::string RecordingReader::Gone() const
{
    if (!fd_) return {};
    posix::FileIdentity opened, named;
    if (posix::IdentifyOpen(fd_.get(), opened) != 0) return {};
    if (const int error = posix::IdentifyPath(path_, named))
        return error == ENOENT || error == ENOTDIR ? "was deleted" : "";
    if (opened.device != named.device || opened.inode != named.inode) return "was replaced by another file";
    return {};
}

bool RecordingReader::Fail(const std::string& what)
{
    error_ = path_ + ": " + what;
    return false;
}

bool RecordingReader::FailLine(const std::string& what)
{
    return Fail("line " + std::to_string(lineNumber_) + ": " + what);
}

void RecordingReader::MakeRoom(Recording& into, std::size_t more)
{
    const std::size_t needed = into.Rows() + more;
    if (needed <= into.elapsed.capacity()) return;
    // Grows by an eighth plus 1024: full at 80000 rows, one more makes room for 91024. Only
    // elapsed's capacity is tested above, so the six columns have to be reserved together.
    const std::size_t capacity = std::max(needed, into.elapsed.capacity() + into.elapsed.capacity() / 8 + 1024);
    into.elapsed.reserve(capacity);
    into.volts.reserve(capacity);
    into.amperes.reserve(capacity);
    into.ampereHours.reserve(capacity);
    into.wattHours.reserve(capacity);
    into.offsets.reserve(capacity);
}

bool RecordingReader::Open(Recording& into)
{
    into = Recording{};
    into.path = path_;
    // Not blocking on the open: a FIFO or a device under the name is refused, not waited for.
    fd_ = posix::OpenToRead(path_);
    if (!fd_) return Fail(std::string("cannot open: ") + std::strerror(errno));
    posix::FileIdentity info;
    if (const int error = posix::IdentifyOpen(fd_.get(), info))
        return Fail(std::string("cannot read: ") + std::strerror(error));
    if (!info.regular) return Fail("is not a regular file: expected a recording (.csv or .jsonl)");
    into.device = info.device;
    into.inode = info.inode;
    posix::MakeBlocking(fd_.get());

    // Counting the lines first lets the columns be made once, at their size: no row is copied
    // when they grow, and they take no more than the rows need.
    std::uint64_t lines = 0, at = 0;
    std::string block(kBlock, '\0');
    for (;;) {
        const long long n = posix::ReadAt(fd_.get(), block.data(), block.size(), at);
        if (n < 0) return Fail(std::string("cannot read: ") + std::strerror(errno));
        if (n == 0) break;
        lines += static_cast<std::uint64_t>(std::count(block.data(), block.data() + n, '\n'));
        at += static_cast<std::uint64_t>(n);
    }
    // The count takes in the header and blank lines, so it is an upper bound for the rows ended so
    // far. Lines added later get their room from ParseLine.
    MakeRoom(into, static_cast<std::size_t>(lines));
    // Set last, so that after a failed open the next ReadMore starts afresh.
    started_ = true;
    return true;
}

bool RecordingReader::ReadMore(Recording& into, const Progress& progress, const std::atomic<bool>* cancel)
{
    if (!started_ && !Open(into)) return false;
    posix::FileIdentity info;
    const std::uint64_t size = posix::IdentifyOpen(fd_.get(), info) == 0 ? info.size : 0;
    // Checked before the subtraction below, which is unsigned and would wrap.
    if (size < position_) return Fail("was cut shorter while being read: open it again");
    // Fits what is new: 300 added bytes take a buffer of 300. It has at least one byte, since a
    // read into an empty buffer returns 0 and would look like the end of the file.
    std::string block(std::min<std::uint64_t>(kBlock, std::max<std::uint64_t>(size - position_, 1)), '\0');
    for (;;) {
        // Looked at between blocks, when position_ and part_ agree, so a later call can go on. A
        // cancelled read returns true: the caller has to look at its own flag to tell.
        if (cancel && cancel->load(std::memory_order_relaxed)) return true;
        const long long n = posix::ReadAt(fd_.get(), block.data(), block.size(), position_);
        if (n < 0) return Fail(std::string("cannot read: ") + std::strerror(errno));
        if (n == 0) break;
        const char* data = block.data();
        const char* const stop = data + n;
        // With position_ at 1048576 and 20 bytes waiting in part_, the line began at 1048556.
        std::uint64_t offset = position_ - part_.size();  // where the line being read starts
        while (data < stop) {
            const char* newline = static_cast<const char*>(std::memchr(data, '\n', static_cast<std::size_t>(stop - data)));
            if (!newline) {
                part_.append(data, stop);
                // Tested here too, or a file without line ends would gather in memory whole.
                if (part_.size() > MaxLineLength) {
                    ++lineNumber_;
                    return FailLine("longer than " + std::to_string(MaxLineLength) +
                                    " bytes: expected the rows of a recording, found " + Shown(part_));
                }
                break;
            }
            // Worked out before part_ is added to or cleared, as its length is in the sum: a line
            // at 100 with 20 bytes kept and its newline 30 bytes further on gives 151.
            const std::uint64_t next = offset + part_.size() + static_cast<std::uint64_t>(newline - data) + 1;
            bool parsed;
            if (part_.empty()) {
                parsed = ParseLine(into, data, newline, offset);
            } else {
                part_.append(data, newline);
                parsed = ParseLine(into, part_.data(), part_.data() + part_.size(), offset);
                part_.clear();
            }
            if (!parsed) return false;
            offset = next;
            data = newline + 1;
        }
        position_ += static_cast<std::uint64_t>(n);
        // The end of the last complete line; bytes waiting in part_ lie beyond it.
        into.end = position_ - part_.size();
        // The file can grow during the read, so the total is raised to never fall below what is
        // done.
        if (progress) progress(position_, std::max(size, position_));
    }
    return true;
}

bool RecordingReader::ParseLine(Recording& into, const char* begin, const char* end, std::uint64_t offset)
{
    // Counted before any check, so that FailLine names this line.
    ++lineNumber_;
    if (end - begin > static_cast<std::ptrdiff_t>(MaxLineLength))
        return FailLine("longer than " + std::to_string(MaxLineLength) +
                        " bytes: expected the rows of a recording, found " + Shown({begin, 80}));
    if (end > begin && end[-1] == '\r') --end;  // a file that went through an editor with CR LF
    if (lineNumber_ == 1 && end - begin >= 3 && std::memcmp(begin, "\xEF\xBB\xBF", 3) == 0) begin += 3;
    if (begin == end) return true;  // blank lines carry nothing
    // Leading blank lines do not end the search for a header or first row. Once either is found,
    // into.format alone picks the parser.
    if (lineNumber_ == 1 || (!headerSeen_ && into.Rows() == 0)) {
        const std::string_view line(begin, static_cast<std::size_t>(end - begin));
        if (line == kHeader) {
            headerSeen_ = true;
            into.format = RecordFormat::Csv;
            into.dataStart = offset + static_cast<std::uint64_t>(end - begin) + 1;
            return true;
        }
        if (line.front() != '{')
            return FailLine("expected the header \"" + std::string(kHeader) +
                            "\" or a JSON object of those fields, found " + Shown(line));
        into.format = RecordFormat::JsonLines;
        into.dataStart = offset;
    }
    MakeRoom(into, 1);
    const bool parsed = into.format == RecordFormat::Csv ? ParseCsvRow(into, begin, end) : ParseJsonRow(into, begin, end);
    // Added only after the row was stored, which keeps offsets as long as the other columns.
    if (parsed) into.offsets.push_back(offset);
    return parsed;
}

namespace {

// One row's texts, checked and turned into the columns.
struct RowTexts {
    // Views into the line being parsed, good only until the block or part_ changes.
    std::string_view text[kFields];
    // Tells a missing field from one that is there but empty, as null is in JSON.
    bool present[kFields] = {};
};

}  // namespace

// The checks all come before the first push_back, so a refused row leaves the columns as they
// were. The problem text has no line number; the callers add it through FailLine.
static bool StoreRow(Recording& into, const RowTexts& row, std::string& problem)
{
    if (!row.present[kTime]) {
        problem = "expected the field \"time\"";
        return false;
    }
    double values[kFields];
    for (std::size_t f = kElapsed; f < kFields; ++f) {
        values[f] = kNone;
        const bool optional = Columns[f].mayBeEmpty;
        if (!row.present[f]) {
            problem = "expected the field \"" + std::string(Columns[f].name) + "\"";
            return false;
        }
        const std::string_view text = row.text[f];
        if (text.empty() && optional) continue;
        const auto value = Number(text);
        if (!value) {
            problem = "expected a number with \".\" as its decimal mark for " + std::string(Columns[f].name) +
                      ", found " + Shown(text);
            return false;
        }
        values[f] = *value;
    }
    // The recorder's clock never goes back and each run gets a file of its own: a row before
    // the one above it is a file joined from several or edited, and a range of it would be wrong.
    // Rows of the same millisecond are fine: elapsed_s is cut to whole milliseconds.
    if (into.Rows() > 0 && values[kElapsed] < into.elapsed.back()) {
        char before[32];
        std::snprintf(before, sizeof before, "%.3f", into.elapsed.back());
        problem = "elapsed_s goes back from " + std::string(before) + " to " + std::string(row.text[kElapsed]) +
                  ": expected it never to decrease (kestrov-log starts a new file for each recording; split a "
                  "file joined from several at this line)";
        return false;
    }
    const std::string_view time = row.text[kTime];
    if (into.Rows() == 0) {
        std::int64_t utc = 0;
        int offset = 0;
        if (!ParseTime(time, utc, offset)) {
            problem = "expected a time such as 2026-12-16T14:03:07.250+01:00, found " + Shown(time);
            return false;
        }
        // A first row at 13:03:07.250 UTC with elapsed_s 0.250 puts the start at 13:03:07.000.
        into.startUtcMilliseconds = utc - static_cast<std::int64_t>(std::llround(values[kElapsed] * 1000));
        into.utcOffsetMinutes = offset;
    } else if (time.size() < 19 || time[4] != '-' || time[10] != 'T') {
        // Later rows are placed by elapsed_s and their time is not stored, so only its length and
        // two separators are looked at.
        problem = "expected a time such as 2026-12-16T14:03:07.250+01:00, found " + Shown(time);
        return false;
    }
    into.elapsed.push_back(values[kElapsed]);
    into.volts.push_back(values[kVolts]);
    into.amperes.push_back(values[kAmperes]);
    // A float takes half the room of a double and holds about seven significant digits.
    into.ampereHours.push_back(static_cast<float>(values[kCharge]));
    into.wattHours.push_back(static_cast<float>(values[kEnergy]));
    return true;
}

bool RecordingReader::ParseCsvRow(Recording& into, const char* begin, const char* end)
{
    RowTexts row;
    std::size_t field = 0;
    const char* start = begin;
    for (const char* p = begin;; ++p) {
        // The line's end closes a field as a comma does, so a trailing comma makes an empty last
        // field. Quotes have no meaning here.
        if (p == end || *p == ',') {
            if (field < kFields) {
                row.text[field] = std::string_view(start, static_cast<std::size_t>(p - start));
                row.present[field] = true;
            }
            // Counts on past kFields without storing, so that the message can give the true
            // number.
            ++field;
            start = p + 1;
            if (p == end) break;
        }
    }
    if (field != kFields)
        return FailLine("expected " + std::to_string(kFields) + " fields separated by \",\" (" + std::string(kHeader) +
                        ", with \".\" as the decimal mark), found " + std::to_string(field) + ": " +
                        Shown({begin, static_cast<std::size_t>(end - begin)}));
    std::string problem;
    return StoreRow(into, row, problem) || FailLine(problem);
}

bool RecordingReader::ParseJsonRow(Recording& into, const char* begin, const char* end)
{
    const std::string_view line(begin, static_cast<std::size_t>(end - begin));
    const auto bad = [&](const char* what) {
        return FailLine(std::string("expected ") + what + " (a JSON object of the fields " + std::string(kHeader) +
                        "), found " + Shown(line));
    };
    RowTexts row;
    const char* p = begin;
    const auto skip = [&] {
        while (p < end && (*p == ' ' || *p == '\t')) ++p;
    };
    skip();
    if (p == end || *p != '{') return bad("\"{\"");
    ++p;
    skip();
    if (p < end && *p == '}') return bad("fields");
    for (;;) {
        skip();
        if (p == end || *p != '"') return bad("a field name");
        const char* nameStart = ++p;
        while (p < end && *p != '"') ++p;
        if (p == end) return bad("a field name");
        const std::string_view name(nameStart, static_cast<std::size_t>(p - nameStart));
        ++p;
        skip();
        if (p == end || *p != ':') return bad("\":\"");
        ++p;
        skip();
        std::string_view value;
        bool isString = false;
        if (p < end && *p == '"') {
            const char* valueStart = ++p;
            while (p < end && *p != '"') p += *p == '\\' ? 2 : 1;
            // A backslash takes the next character with it, so an escaped quote does not end the
            // string. That step can land past end, hence the >=.
            if (p >= end) return bad("a string's end");
            value = std::string_view(valueStart, static_cast<std::size_t>(p - valueStart));
            isString = true;
            ++p;
        } else {
            const char* valueStart = p;
            while (p < end && *p != ',' && *p != '}' && *p != ' ' && *p != '\t') ++p;
            value = std::string_view(valueStart, static_cast<std::size_t>(p - valueStart));
            // An empty text makes StoreRow treat null like an empty CSV field: NaN where the
            // column may be empty, refused elsewhere.
            if (value == "null") value = {};
            else if (value.empty()) return bad("a value");
        }
        // A name that matches no column is passed over, and a repeated one overwrites the earlier
        // value.
        for (std::size_t f = 0; f < kFields; ++f) {
            if (name != Columns[f].name) continue;
            // The time must be quoted and the other columns must not be: a number in quotes is
            // refused.
            if ((f == kTime) != isString) return bad(f == kTime ? "the time as a string" : "numbers");
            row.text[f] = value;
            row.present[f] = true;
        }
        skip();
        if (p < end && *p == ',') {
            // The next round wants a quote, so a comma right before the closing brace is refused.
            ++p;
            continue;
        }
        if (p < end && *p == '}') {
            ++p;
            skip();
            if (p != end) return bad("the line's end after \"}\"");
            break;
        }
        return bad("\",\" or \"}\"");
    }
    std::string problem;
    return StoreRow(into, row, problem) || FailLine(problem);
}

bool RecordingReader::Finish(Recording& into)
{
    if (!started_ && !ReadMore(into)) return false;
    if (into.Rows() == 0 && !part_.empty()) {
        // A file of one unended line: what it is decides the message.
        Recording scratch = into;
        // Parsed into a copy, for the message it gives if it is no recording. A row that passes is
        // dropped with the copy, and the line count that ParseLine raised is put back.
        if (!ParseLine(scratch, part_.data(), part_.data() + part_.size(), position_ - part_.size())) return false;
        --lineNumber_;
    }
    if (!part_.empty()) {
        // lineNumber_ counts ended lines, so the unended one is the next. The rows before it
        // stand.
        into.notes.push_back(path_ + ": line " + std::to_string(lineNumber_ + 1) +
                             " is cut short (no line end) and is left out");
    }
    if (into.Rows() == 0) {
        if (lineNumber_ == 0 && part_.empty())
            return Fail("is empty: expected the header \"" + std::string(kHeader) + "\" and rows");
        return Fail("line " + std::to_string(lineNumber_ + 1) +
                    ": expected a row of readings, found the end of the file (no rows recorded)");
    }
    return true;
}

std::optional<Recording> LoadRecording(const std::string& path, std::string& error,
                                       const RecordingReader::Progress& progress, const std::atomic<bool>* cancel)
{
    Recording recording;
    RecordingReader reader(path);
    // A cancelled read arrives here as a success, so Finish may accept the rows read so far or
    // fail for lack of them. On success error is left untouched.
    if (!reader.ReadMore(recording, progress, cancel) || !reader.Finish(recording)) {
        error = reader.Error();
        return std::nullopt;
    }
    return recording;
}
