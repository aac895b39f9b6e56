#pragma once
// Events and waits. Events are unnamed and start as asked; a manual-reset event stays signalled
// until ResetEvent, an automatic-reset one is consumed by the one wait it releases. Thread handles
// are waitable too: they become signalled when the thread ends.
//
// Thread safety: every function may be called from any thread, on any handle.
#include "platform/win32/handles.h"

inline constexpr DWORD INFINITE = 0xFFFFFFFF;
inline constexpr DWORD WAIT_OBJECT_0 = 0;
inline constexpr DWORD WAIT_TIMEOUT = 258;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
inline constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;

// Security must be null and the name null (named events are not offered). Gives null on failure.
HANDLE CreateEventA(SECURITY_ATTRIBUTES* security, BOOL manualReset, BOOL initialState, LPCSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);

// Waits until the object is signalled or the limit (milliseconds, or INFINITE) passes:
// WAIT_OBJECT_0, WAIT_TIMEOUT, or WAIT_FAILED for a handle that cannot be waited on.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);

// Waits for any one of the objects (waitAll must be FALSE) and gives WAIT_OBJECT_0 + the lowest
// slot that is signalled; an automatic-reset event in that slot is consumed, the others are not.
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);
