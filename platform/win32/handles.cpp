#include "platform/win32/handles.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <utility>

#include "platform/win32/internal/kernel_object.h"

namespace win32 {
namespace {

// A handle is (generation << 32) | ((slot + 1) << 2): never 0, never INVALID_HANDLE_VALUE, and a
// stale handle of a reused slot does not match its new generation.
struct Slot {
    std::shared_ptr<Object> object;
    std::uint32_t generation = 1;
};

struct HandleTable {
    std::vector<Slot> slots;
    std::vector<std::uint32_t> free;
};

// Never destroyed: detached threads may still close or signal handles while the process exits.
HandleTable& Table()
{
    static HandleTable* table = new HandleTable;
    return *table;
}

bool Decode(HANDLE handle, std::uint32_t& index, std::uint32_t& generation)
{
    const auto value = reinterpret_cast<std::uintptr_t>(handle);
    const auto low = static_cast<std::uint32_t>(value & 0xFFFFFFFFu);
    if (low == 0 || (low & 3u) != 0) return false;
    index = (low >> 2) - 1;
    generation = static_cast<std::uint32_t>(value >> 32);
    return true;
}

Slot* FindSlot(HANDLE handle)
{
    std::uint32_t index = 0;
    std::uint32_t generation = 0;
    if (!Decode(handle, index, generation)) return nullptr;
    HandleTable& table = Table();
    if (index >= table.slots.size()) return nullptr;
    Slot& slot = table.slots[index];
    return slot.object && slot.generation == generation ? &slot : nullptr;
}

}  // namespace

std::mutex& KernelLock()
{
    static std::mutex* lock = new std::mutex;
    return *lock;
}

bool Waitable::Take()
{
    if (manualReset_) return signalled_.load();
    bool expected = true;
    return signalled_.compare_exchange_strong(expected, false);
}

void Waitable::WakeWaiters()
{
    for (Waiter* waiter : waiters_) waiter->wake.notify_one();
}

void Waitable::Signal()
{
    signalled_.store(true);
    WakeWaiters();
}

void Waitable::SignalUnlocked()
{
    signalled_.store(true);
    if (waiting_.load() == 0) return;
    std::lock_guard lock(KernelLock());
    WakeWaiters();
}

void Waitable::AddWaiter(Waiter* waiter)
{
    waiters_.push_back(waiter);
    waiting_.fetch_add(1);
}

void Waitable::RemoveWaiter(Waiter* waiter)
{
    std::erase(waiters_, waiter);
    waiting_.fetch_sub(1);
}

HANDLE InsertObject(std::shared_ptr<Object> object)
{
    std::lock_guard lock(KernelLock());
    HandleTable& table = Table();
    std::uint32_t index = 0;
    if (!table.free.empty()) {
        index = table.free.back();
        table.free.pop_back();
    } else {
        index = static_cast<std::uint32_t>(table.slots.size());
        table.slots.emplace_back();
    }
    Slot& slot = table.slots[index];
    slot.object = std::move(object);
    const std::uintptr_t value = (std::uintptr_t{slot.generation} << 32) | ((std::uintptr_t{index} + 1) << 2);
    return reinterpret_cast<HANDLE>(value);
}

Object* FindObject(HANDLE handle)
{
    Slot* slot = FindSlot(handle);
    return slot ? slot->object.get() : nullptr;
}

std::shared_ptr<Object> FindShared(HANDLE handle)
{
    Slot* slot = FindSlot(handle);
    return slot ? slot->object : nullptr;
}

void SignalEventHandle(HANDLE event)
{
    if (Waitable* waitable = Find<Waitable>(event)) waitable->Signal();
}

namespace {

// Counts closed handles: a thread's cached events are dropped when it has moved on.
std::atomic<std::uint64_t> closedHandles{0};

// Set when the thread's cache is destroyed at its end: static destructors that run after it on
// the main thread (a serial object stopping its thread) take the locked way.
thread_local bool eventCacheGone = false;

struct EventCache {
    ~EventCache() { eventCacheGone = true; }
    std::uint64_t closed = 0;
    std::array<std::pair<HANDLE, std::shared_ptr<Object>>, 8> entries;
    std::size_t next = 0;
};

thread_local EventCache eventCache;

}  // namespace

Waitable* FindEventUnlocked(HANDLE handle)
{
    if (eventCacheGone) return nullptr;
    EventCache& cache = eventCache;
    const std::uint64_t closed = closedHandles.load(std::memory_order_acquire);
    if (cache.closed != closed) {
        cache.entries = {};
        cache.closed = closed;
    }
    for (const auto& [cached, object] : cache.entries)
        if (cached == handle && object) return static_cast<Waitable*>(object.get());
    std::shared_ptr<Object> object;
    {
        std::lock_guard lock(KernelLock());
        object = FindShared(handle);
    }
    if (!object || object->kind != Kind::Event) return nullptr;
    auto* event = static_cast<Waitable*>(object.get());
    cache.entries[cache.next++ % cache.entries.size()] = {handle, std::move(object)};
    return event;
}

}  // namespace win32

namespace {
thread_local DWORD lastError = ERROR_SUCCESS;
}

BOOL CloseHandle(HANDLE handle)
{
    std::shared_ptr<win32::Object> object;
    {
        std::lock_guard lock(win32::KernelLock());
        win32::Slot* slot = win32::FindSlot(handle);
        if (!slot) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        object = std::move(slot->object);
        slot->object.reset();
        ++slot->generation;
        const auto index = static_cast<std::uint32_t>(slot - win32::Table().slots.data());
        win32::Table().free.push_back(index);
        win32::closedHandles.fetch_add(1, std::memory_order_release);
    }
    object->OnClose();
    return TRUE;
}

DWORD GetLastError()
{
    return lastError;
}

void SetLastError(DWORD error)
{
    lastError = error;
}
