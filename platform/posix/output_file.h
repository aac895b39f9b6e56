#pragma once
// Files that recordings are written to: made new (an existing file is never replaced) or the
// standard output, written whole lines at a time by one thread. Every system call goes through
// the one seam (platform/posix), so a test's fault hook reaches each failure. Failures are errno
// values; ErrorText turns one into the system's words ("No space left on device").
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/posix/file_descriptor.h"

class OutputFile {
public:
    OutputFile() = default;
    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&& other) noexcept;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Makes the file, which must not exist yet (EEXIST when it does; a link there is not
    // followed). Returns 0 or the errno value.
    int CreateNew(const std::string& path);
    // The process's standard output, left open when this object goes.
    void UseStandardOutput();

    bool IsOpen() const { return standardOutput_ || file_; }
    // Writes all of the data. Returns 0, or the errno value of the write that failed; `written`
    // tells how much went out before it.
    int Write(std::string_view data, std::size_t& written);
    // Cuts the file to `size` bytes (to drop a part line after a failed write). 0 or errno.
    int Truncate(std::uint64_t size);
    // True when the file is no longer reachable under any name (its folder was removed): what is
    // written to it is lost at the close. False for the standard output.
    bool Removed() const;
    // Hands the written data to the disk. 0 or errno.
    int Sync();
    void Close();

private:
    int Fd() const;

    posix::FileDescriptor file_;   // a file of our own
    bool standardOutput_ = false;  // or the process's standard output, never closed here
};

// What AppendLines returns for a name that is not a regular file (a folder, a FIFO, a device).
inline constexpr int NotARegularFile = -1;

// Appends whole lines to the regular file at `path` (a link is followed to a regular file only),
// made when missing, with `header` first when the file is empty. One write under an exclusive
// lock, handed to the disk before the lock goes: two programs appending to the same file never mix
// their lines, and the header is written once. All of the lines or none: a write or sync that
// fails cuts the file back to its size before; a last line left without its end (cut short
// before, or edited by hand) is ended first, its quote closed when it stopped inside one. A name
// that is not a regular file is never written to (a device is not even opened). 0,
// NotARegularFile or the errno value.
int AppendLines(const std::string& path, std::string_view header, std::string_view lines);

// Makes the folder and any missing parents (mode 0777 less the umask). 0 or the errno value.
int MakeFolders(const std::string& path);

// The system's words for an errno value.
std::string ErrorText(int error);
