#pragma once
// A recording read back: its rows as columns of numbers, and where each row lies in the file so
// that an export copies rows byte for byte. About 40 bytes a row, whatever the file's line length.
// No Qt: the headless commands and the window share it.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/posix/file_descriptor.h"
#include "reading/reading_value.h"
#include "record/row_format.h"

// The longest line a recording may have; a longer one is not a recording (binary data, another
// program's file) and is refused instead of read into memory.
inline constexpr std::size_t MaxLineLength = 4096;

struct Recording {
    std::string path;  // as the user named it, for messages and the legend
    RecordFormat format = RecordFormat::Csv;
    std::uint64_t dataStart = 0;  // the first row's offset: what comes before is the header

    // One entry a row. Readings that were not numbers are NaN (watts follow from them).
    std::vector<double> elapsed;  // elapsed_s
    std::vector<double> volts;
    std::vector<double> amperes;
    std::vector<float> ampereHours;  // charge_Ah and energy_Wh as the writer integrated them
    std::vector<float> wattHours;
    std::vector<std::uint64_t> offsets;  // where each row starts
    std::uint64_t end = 0;               // after the last whole row
    // The file read (st_dev, st_ino): an export copies rows from it only while it is still the same.
    std::uint64_t device = 0, inode = 0;

    // The first row's wall time: milliseconds since 1970 (UTC) and the writer's UTC offset.
    std::optional<std::int64_t> startUtcMilliseconds;
    int utcOffsetMinutes = 0;

    std::vector<std::string> notes;  // things the user should know (a cut last line)

    std::size_t Rows() const { return elapsed.size(); }
    double Watts(std::size_t row) const { return ::Watts(volts[row], amperes[row]); }
    // The row's bytes in the file: [RowStart, RowEnd).
    std::uint64_t RowStart(std::size_t row) const { return offsets[row]; }
    std::uint64_t RowEnd(std::size_t row) const { return row + 1 < offsets.size() ? offsets[row + 1] : end; }
    // What the columns hold in memory (their capacity).
    std::size_t MemoryBytes() const;
    // The first row at or after `seconds` (elapsed_s never goes back: the reader refuses a file
    // where it does).
    std::size_t FirstRowFrom(double seconds) const;
    // After the last row at or before `seconds`.
    std::size_t EndRowAfter(double seconds) const;
};

// Reads a recording from its start and, for a growing one, what is appended later. Lines are read
// whole: a part line at the end waits for its rest (Follow) or is left out with a note (Finish).
class RecordingReader {
public:
    // (bytes read, bytes in all): called now and then while reading.
    using Progress = std::function<void(std::uint64_t, std::uint64_t)>;

    explicit RecordingReader(std::string path);
    ~RecordingReader();
    RecordingReader(const RecordingReader&) = delete;
    RecordingReader& operator=(const RecordingReader&) = delete;

    // Reads the whole lines there are now into `into` (made empty on the first call). False with
    // Error() set when the file cannot be read or is not a recording; `cancel` stops early (true).
    bool ReadMore(Recording& into, const Progress& progress = {}, const std::atomic<bool>* cancel = nullptr);
    // The end of a one-time read: a part line left is noted; a file without rows is an error.
    bool Finish(Recording& into);
    // "FILE: line N: expected ..., found ...".
    const std::string& Error() const { return error_; }
    // Whether the file being read is still the one under its name: empty, "was deleted" or
    // "was replaced by another file". What was written to it before can still be read.
    std::string Gone() const;

private:
    bool Open(Recording& into);
    bool ParseLine(Recording& into, const char* begin, const char* end, std::uint64_t offset);
    bool ParseCsvRow(Recording& into, const char* begin, const char* end);
    bool ParseJsonRow(Recording& into, const char* begin, const char* end);
    bool Fail(const std::string& what);
    bool FailLine(const std::string& what);
    // Grows the columns by an eighth at a time, so that a growing recording stays near 40 bytes a row.
    void MakeRoom(Recording& into, std::size_t more);

    std::string path_;
    posix::FileDescriptor fd_;
    bool started_ = false;
    bool headerSeen_ = false;
    std::uint64_t position_ = 0;  // what has been read of the file
    std::uint64_t lineNumber_ = 0;
    std::string part_;            // a line not yet ended, carried to the next read
    std::string error_;
};

// Reads a whole recording; empty with `error` set when it cannot.
std::optional<Recording> LoadRecording(const std::string& path, std::string& error,
                                       const RecordingReader::Progress& progress = {},
                                       const std::atomic<bool>* cancel = nullptr);
