#pragma once
// Running the program's event loop (its timers fire, queued handlers run) until a condition
// holds, with a deadline.
#include <QApplication>
#include <chrono>

#include "tests/support/wait.h"

template <class Condition>
bool RunUntil(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    return UntilDeadline(condition, [] { QApplication::processEvents(QEventLoop::AllEvents, 20); }, limit);
}
