/*
 * Folds errno values into a smaller set of Win32 error codes, so several causes share one code and
 * the errno cannot be recovered from the result.
 */
#include "platform/win32/internal/syscall.h"

#include <cerrno>

namespace win32::sys {

DWORD ErrorFromErrno(int error)
{
    switch (error) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: case ENOTDIR: case ELOOP: case ENXIO: case ENODEV: case ENAMETOOLONG:
        return ERROR_FILE_NOT_FOUND;
    case EACCES: case EPERM: case EROFS:
        return ERROR_ACCESS_DENIED;
    case EBUSY:
        return ERROR_SHARING_VIOLATION;
    case EMFILE: case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM: case EAGAIN:
        return ERROR_NOT_ENOUGH_MEMORY;
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    case ENOTTY:
        return ERROR_NOT_SUPPORTED;
    case EBADF:
        return ERROR_INVALID_HANDLE;
    // An errno not listed above, such as EIO, ends here, so only 0 gives ERROR_SUCCESS.
    default:
        return ERROR_GEN_FAILURE;
    }
}

}  // namespace win32::sys
