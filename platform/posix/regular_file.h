#pragma once
// Reading a small file that a user named (a TLS certificate, a password file) without ever waiting
// on a FIFO or touching a device: only a regular file is opened. Through the system-call seam, so
// a test's fault hook reaches each call. Any thread.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/posix/file_descriptor.h"

namespace posix {

// `path` open for reading when it is a regular file, with its size in `size`; an invalid
// descriptor with `why` set when not ("it is a FIFO (named pipe), not a regular file", or the
// system's words for the failure).
FileDescriptor OpenRegularFile(const std::string& path, std::uint64_t& size, std::string& why);

// The first `limit` bytes of the file open at `fd` (fewer when it is shorter); nothing, with the
// system's words in `why`, when a read fails.
std::optional<std::string> ReadStart(int fd, std::size_t limit, std::string& why);

}  // namespace posix
