#pragma once
// The platform calls Tserial_event makes, gathered in one table so that a test can replace single
// entries (a modem line, a refused setting, a failed event) and keep the real rest.
#include <cstdint>

#include "platform/win32/comm.h"
#include "platform/win32/handles.h"
#include "platform/win32/sync.h"
#include "platform/win32/thread.h"

struct SerialPlatform {
    decltype(&::CreateEventA) CreateEventA = &::CreateEventA;
    decltype(&::SetEvent) SetEvent = &::SetEvent;
    decltype(&::ResetEvent) ResetEvent = &::ResetEvent;
    decltype(&::WaitForMultipleObjects) WaitForMultipleObjects = &::WaitForMultipleObjects;
    decltype(&::WaitForSingleObject) WaitForSingleObject = &::WaitForSingleObject;
    decltype(&::CloseHandle) CloseHandle = &::CloseHandle;
    decltype(&::GetLastError) GetLastError = &::GetLastError;
    decltype(&::_beginthreadex) _beginthreadex = &::_beginthreadex;
    decltype(&::CreateFileA) CreateFileA = &::CreateFileA;
    decltype(&::SetCommMask) SetCommMask = &::SetCommMask;
    decltype(&::SetCommTimeouts) SetCommTimeouts = &::SetCommTimeouts;
    decltype(&::SetCommState) SetCommState = &::SetCommState;
    decltype(&::ReadFile) ReadFile = &::ReadFile;
    decltype(&::WriteFile) WriteFile = &::WriteFile;
    decltype(&::WaitCommEvent) WaitCommEvent = &::WaitCommEvent;
    decltype(&::GetOverlappedResult) GetOverlappedResult = &::GetOverlappedResult;
    decltype(&::GetCommModemStatus) GetCommModemStatus = &::GetCommModemStatus;
};
