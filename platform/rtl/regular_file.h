#pragma once
// Opening a file for reading only when it is a regular file: a FIFO, a device, a socket or a
// folder under a picture's or the settings file's name would block start-up or do worse, and is
// refused the way a missing file is.
#include <string>

#include "platform/posix/file_descriptor.h"

// The file named by the Windows-style relative name (see paths.h), open for reading. A name that
// is not a regular file is never opened, and what was opened is checked again on the descriptor,
// so a file swapped in between is refused too. Throws EFOpenError "Cannot open file %s".
// posix::OpenRegularFile (platform/posix/regular_file.h) is the same opening for code that wants
// the cause in words instead of an exception; this one is built on it.
posix::FileDescriptor OpenRegularFile(const std::string& name);
