#pragma once
// Waiting on a condition with a deadline, for tests whose condition is not behind a
// condition variable of their own (a file appearing, a process ending).
#include <chrono>
#include <thread>

// Checks the condition, and runs one step between checks (a short sleep, a turn of the event
// loop), until it holds or the limit has passed. True when it held.
template <class Condition, class Step>
bool UntilDeadline(Condition condition, Step step, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        step();
    }
    return true;
}

template <class Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    return UntilDeadline(condition, [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }, limit);
}
