#pragma once
// Running the program's event loop (its timers fire, queued handlers run) until a condition
// holds, with a deadline.
#include <QApplication>
#include <chrono>

template <class Condition>
bool RunUntil(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}
