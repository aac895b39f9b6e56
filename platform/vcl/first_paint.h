#pragma once
// Start-up timing for the start-up benchmark (bench/startup_bench.cpp). UI thread only.
class QWidget;

// The environment variable that asks for it; unset (the normal case), nothing is watched.
inline constexpr const char* kExitAfterFirstPaintVariable = "KESTROV_EXIT_AFTER_FIRST_PAINT";

// When the variable is set: once the window has painted its first frame, writes
// "first-paint <CLOCK_MONOTONIC nanoseconds>" to standard output and quits the event loop.
// Returns whether it watches.
bool ExitAfterFirstPaintIfAsked(QWidget* window);
