#pragma once
// The one door through which the toolkit calls program handlers. An Exception (or any
// std::exception) raised by a handler is shown in the application's error box and goes no further;
// no exception ever crosses into Qt. UI thread only.
#include <functional>

void Dispatch(const std::function<void()>& handler);

// Runs the handler through Dispatch once the message loop gets to it.
void Queue(std::function<void()> handler);
