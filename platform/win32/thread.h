#pragma once
// The thread start of the C run-time library. The thread runs at once; its handle is waitable
// and becomes signalled when the start function returns. Closing the handle does not stop the
// thread, and a thread that ends leaves nothing behind once its handle is closed. No thread is
// left detached: the process's exit waits for those still running (stop them before).
//
// Thread safety: may be called from any thread.
#include <cstdint>

#include "platform/win32/handles.h"

// security must be null, stackSize 0 (the default) and initFlag 0 (run at once). Gives the
// thread handle as an integer (cast it to HANDLE), or 0 on failure with the cause in GetLastError.
std::uintptr_t _beginthreadex(void* security, unsigned stackSize, unsigned (*start)(void*), void* argument,
                              unsigned initFlag, unsigned* threadId);
