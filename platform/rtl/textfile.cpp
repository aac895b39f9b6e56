/*
 * Reads and writes whole text files. Reading takes blocks of up to 16 KB and gathers one line at a
 * time, which may span blocks; once a line grows too long its text is dropped and damaged stays
 * set until its line end arrives. Writing joins the lines in memory and hands them to SaveFile in
 * one call.
 */
#include "platform/rtl/textfile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

#include "platform/posix/internal/syscall.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/paths.h"
#include "platform/rtl/regular_file.h"
#include "platform/rtl/save_file.h"

TextLines ReadTextLines(const std::string& name, std::size_t maxLines, std::size_t maxLineLength,
                        std::size_t maxBytes)
{
    posix::FileDescriptor fd = OpenRegularFile(name);
    TextLines lines;
    std::string line;
    bool damaged = false;
    bool ended = false;
    std::size_t taken = 0;
    char buffer[16384];
    while (lines.size() < maxLines && taken < maxBytes) {
        // The request is never zero, because taken is still below maxBytes, so a result of 0 means
        // the end of the file.
        const ssize_t n = posix::Read(fd.get(), buffer, std::min(sizeof buffer, maxBytes - taken));
        if (n < 0) throw EFOpenError(FormatMessage(SFOpenError, name));
        if (n == 0) {
            ended = true;
            break;
        }
        taken += static_cast<std::size_t>(n);
        for (ssize_t i = 0; i < n && lines.size() < maxLines; ++i) {
            const char c = buffer[i];
            if (c == '\n') {
                if (!line.empty() && line.back() == '\r') line.pop_back();
                // With maxLineLength 3, "abc" before CR LF has lost its CR and passes, while
                // "abcd" before a bare LF arrives with 4 characters and is refused.
                if (damaged || line.size() > maxLineLength) lines.emplace_back(std::nullopt);
                else lines.emplace_back(std::move(line));
                line.clear();
                damaged = false;
            } else if (!damaged) {
                line += c;
                // One more than the limit may still be the CR of a CR LF.
                if (line.size() > maxLineLength + 1) {
                    damaged = true;
                    // The swap gives the memory back at once; clear could keep it.
                    std::string().swap(line);
                }
            }
        }
    }
    if (lines.size() < maxLines && (damaged || !line.empty())) {
        // A last line without a line end is whole when the file ended there, cut when the limit did.
        if (ended && !damaged && line.size() <= maxLineLength) lines.emplace_back(std::move(line));
        else lines.emplace_back(std::nullopt);
    }
    return lines;
}

void WriteTextLines(const std::string& name, const std::vector<std::string>& lines)
{
    std::string data;
    for (const auto& line : lines) {
        data += line;
        data += "\r\n";
    }
    // The reason SaveFile returns is dropped: the exception names only the file.
    if (!SaveFile(ResolvePath(name), data).empty()) throw EFCreateError(FormatMessage(SFCreateError, name));
}
