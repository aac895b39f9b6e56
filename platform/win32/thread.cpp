#include "platform/win32/thread.h"

#include <atomic>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/win32/internal/kernel_object.h"

namespace {

class ThreadObject final : public win32::Waitable {
public:
    ThreadObject() : Waitable(win32::Kind::Thread, true, false) {}
    void OnClose() override;
    unsigned exitCode = 0;
};

// Every thread started here is joined, never left detached: one that has ended at the next start
// or when its handle is closed, and the rest when the process exits, so that no thread runs on
// while the program's globals are destroyed.
class StartedThreads {
public:
    ~StartedThreads()
    {
        std::vector<Started> all;
        {
            std::lock_guard lock(mutex_);
            all.swap(started_);
        }
        for (Started& s : all) s.thread.join();
    }

    void Add(std::shared_ptr<ThreadObject> object, std::thread thread)
    {
        std::lock_guard lock(mutex_);
        started_.push_back({std::move(object), std::move(thread)});
    }

    void JoinEnded()
    {
        std::vector<Started> ended;
        {
            std::lock_guard lock(mutex_);
            std::lock_guard kernel(win32::KernelLock());
            for (auto it = started_.begin(); it != started_.end();) {
                if (it->object->Signalled()) {
                    ended.push_back(std::move(*it));
                    it = started_.erase(it);
                } else {
                    ++it;
                }
            }
        }
        // Signalled is the thread's last step but one: the join waits only for its return.
        for (Started& s : ended) s.thread.join();
    }

private:
    struct Started {
        std::shared_ptr<ThreadObject> object;
        std::thread thread;
    };
    std::mutex mutex_;
    std::vector<Started> started_;
};

StartedThreads startedThreads;

void ThreadObject::OnClose()
{
    startedThreads.JoinEnded();
}

std::atomic<unsigned> nextThreadId{1};

}  // namespace

std::uintptr_t _beginthreadex(void* security, unsigned stackSize, unsigned (*start)(void*), void* argument,
                              unsigned initFlag, unsigned* threadId)
{
    if (security || stackSize != 0 || initFlag != 0 || !start) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    startedThreads.JoinEnded();
    auto object = std::make_shared<ThreadObject>();
    HANDLE handle = win32::InsertObject(object);
    try {
        // The thread holds its object, so its end can be signalled after the handle is closed.
        std::thread thread([object, start, argument] {
            const unsigned code = start(argument);
            std::lock_guard lock(win32::KernelLock());
            object->exitCode = code;
            object->Signal();
        });
        startedThreads.Add(object, std::move(thread));
    } catch (const std::system_error&) {
        CloseHandle(handle);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    if (threadId) *threadId = nextThreadId.fetch_add(1, std::memory_order_relaxed);
    return reinterpret_cast<std::uintptr_t>(handle);
}
