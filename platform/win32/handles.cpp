#include "platform/win32/handles.h"

#include <algorithm>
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
    // A plain load first: a wait looks at several events and most are not signalled, which the
    // exchange below would find only after taking the cache line for itself.
    if (manualReset_) return signalled_.load();
    if (!signalled_.load()) return false;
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

void Waitable::SetDue(DueWork* work, std::chrono::steady_clock::time_point at)
{
    due_ = work;
    dueAt_ = at;
    WakeWaiters();
}

void Waitable::ClearDue(DueWork* work)
{
    if (due_ == work) due_ = nullptr;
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

// Counts closed handles: a thread's cached objects are dropped when it has moved on.
std::atomic<std::uint64_t> closedHandles{0};

// The objects of a thread's recent calls, alive while cached. Held through a plain thread-local
// pointer, which costs no initialisation check at each call, and owned by a thread-local object
// that frees it when the thread ends.
struct ObjectCache {
    std::uint64_t closed = 0;
    std::array<std::pair<HANDLE, std::shared_ptr<Object>>, 8> entries;
    std::size_t next = 0;
    // The last handle array a wait looked up and its events: a wait loop passes the same array
    // each time. Valid while no entry is replaced or dropped.
    DWORD waitCount = 0;
    std::array<HANDLE, kWaitMemo> waitHandles{};
    std::array<Waitable*, kWaitMemo> waitObjects{};

    // Lets go of every cached object, and of the remembered wait that used them.
    void Clear()
    {
        entries = {};
        waitCount = 0;
    }
};

thread_local ObjectCache* objectCache = nullptr;
// Set when the thread's cache is freed at its end: static destructors that run after it on the
// main thread (a serial object stopping its thread) take the locked way.
thread_local bool objectCacheGone = false;

struct ObjectCacheOwner {
    ~ObjectCacheOwner()
    {
        objectCacheGone = true;
        objectCache = nullptr;
    }
    std::unique_ptr<ObjectCache> cache;
};

thread_local ObjectCacheOwner objectCacheOwner;

// The calling thread's cache, emptied if a handle was closed since its last call; null once the
// thread's cache is gone.
ObjectCache* CurrentCache()
{
    ObjectCache* cache = objectCache;
    if (!cache) {
        if (objectCacheGone) return nullptr;
        objectCacheOwner.cache = std::make_unique<ObjectCache>();
        cache = objectCache = objectCacheOwner.cache.get();
    }
    const std::uint64_t closed = closedHandles.load(std::memory_order_acquire);
    if (cache->closed != closed) {
        cache->Clear();
        cache->closed = closed;
    }
    return cache;
}

// Drops the calling thread's cache at once: a closed port is then released (and its device
// with it) by the close itself, not at this thread's next call.
void ForgetCachedObjects()
{
    if (ObjectCache* cache = objectCache) cache->Clear();
}

// The object of that handle and kind, cached or looked up and cached; an entry replaced to make
// room is handed to `evicted`, so that a caller using several objects keeps them all alive.
Object* Lookup(ObjectCache& cache, HANDLE handle, Kind kind, std::shared_ptr<Object>& evicted)
{
    for (const auto& [cached, object] : cache.entries)
        if (cached == handle && object) return object->kind == kind ? object.get() : nullptr;
    std::shared_ptr<Object> object;
    {
        std::lock_guard lock(KernelLock());
        object = FindShared(handle);
    }
    if (!object || object->kind != kind) return nullptr;
    Object* found = object.get();
    auto& entry = cache.entries[cache.next++ % cache.entries.size()];
    evicted = std::move(entry.second);
    entry = {handle, std::move(object)};
    cache.waitCount = 0;  // the remembered wait may use the entry replaced
    return found;
}

}  // namespace

Object* FindUnlocked(HANDLE handle, Kind kind)
{
    ObjectCache* cache = CurrentCache();
    if (!cache) return nullptr;
    std::shared_ptr<Object> evicted;
    return Lookup(*cache, handle, kind, evicted);
}

Object* FindAlsoUnlocked(HANDLE handle, Kind kind, std::shared_ptr<Object>& evicted)
{
    ObjectCache* cache = objectCache;
    return cache ? Lookup(*cache, handle, kind, evicted) : nullptr;
}

Waitable* FindEventUnlocked(HANDLE handle)
{
    return static_cast<Waitable*>(FindUnlocked(handle, Kind::Event));
}

bool FindEventsUnlocked(DWORD count, const HANDLE* handles, Waitable** events)
{
    ObjectCache* cache = CurrentCache();
    if (!cache || count > kWaitMemo) return false;
    if (count == cache->waitCount && std::equal(handles, handles + count, cache->waitHandles.begin())) {
        std::copy_n(cache->waitObjects.begin(), count, events);
        return true;
    }
    // Entries replaced while looking up the later handles stay alive until this call returns.
    std::array<std::shared_ptr<Object>, kWaitMemo> evicted;
    bool replaced = false;
    for (DWORD i = 0; i < count; ++i) {
        events[i] = static_cast<Waitable*>(Lookup(*cache, handles[i], Kind::Event, evicted[i]));
        if (!events[i]) return false;
        replaced |= evicted[i] != nullptr;
    }
    // Remembered only when every object is still one of the cache's entries.
    if (!replaced) {
        std::copy_n(handles, count, cache->waitHandles.begin());
        std::copy_n(events, count, cache->waitObjects.begin());
        cache->waitCount = count;
    }
    return true;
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
    win32::ForgetCachedObjects();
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
