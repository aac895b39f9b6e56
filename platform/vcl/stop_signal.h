#pragma once
// A signal that would end the program where it stands (platform/posix/stop_signals.h), turned into
// a call on the user-interface thread, so the program can end as its own Exit does.
#include <functional>
#include <string>

// Catches those signals from now on. First thing in main, before any thread starts.
void CatchStopSignals();

// Once the application is made: `handler` runs through Dispatch with the signal's name ("SIGTERM")
// for each one caught, from the signals that came before this call on. UI thread.
void OnStopSignal(std::function<void(const std::string& name)> handler);
