#include "platform/win32/thread.h"

#include <atomic>
#include <system_error>
#include <thread>

#include "platform/win32/internal/kernel_object.h"

namespace {

class ThreadObject final : public win32::Waitable {
public:
    ThreadObject() : Waitable(win32::Kind::Thread, true, false) {}
    unsigned exitCode = 0;
};

std::atomic<unsigned> nextThreadId{1};

}  // namespace

std::uintptr_t _beginthreadex(void* security, unsigned stackSize, unsigned (*start)(void*), void* argument,
                              unsigned initFlag, unsigned* threadId)
{
    if (security || stackSize != 0 || initFlag != 0 || !start) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    auto object = std::make_shared<ThreadObject>();
    HANDLE handle = win32::InsertObject(object);
    try {
        // The thread holds its object, so its end can be signalled after the handle is closed.
        std::thread([object, start, argument] {
            const unsigned code = start(argument);
            std::lock_guard lock(win32::KernelLock());
            object->exitCode = code;
            object->Signal();
        }).detach();
    } catch (const std::system_error&) {
        CloseHandle(handle);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    if (threadId) *threadId = nextThreadId.fetch_add(1, std::memory_order_relaxed);
    return reinterpret_cast<std::uintptr_t>(handle);
}
