#pragma once
// Shared steps of the serial fault tests: a run folder whose COM1 is the simulator, and the
// connect and disconnect buttons pressed as the user presses them.
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/wmain.h"
#include "reading/reading_state.h"
#include "tests/support/sim_process.h"
#include "tests/support/wait.h"

// Starts kestrov-sim at 115200-baud pacing on ports/COM1 of the current folder; null when its
// link did not appear within 10 s.
inline std::unique_ptr<SimProcess> StartSimulator()
{
    // A killed simulator leaves its link behind; gone first, so the link waited for is the new one's.
    std::error_code ec;
    std::filesystem::remove("ports/COM1", ec);
    auto sim = std::make_unique<SimProcess>(std::vector<std::string>{"--baud", "115200"});
    const bool linked = WaitUntil([] {
        std::error_code error;
        return std::filesystem::exists("ports/COM1", error);
    });
    return linked ? std::move(sim) : nullptr;
}

// Presses Disconnect; returns how long it took (close_port waits for the event thread).
inline std::chrono::milliseconds Disconnect()
{
    const auto start = std::chrono::steady_clock::now();
    Form1->DisconnectBtn->Click();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

// Presses Connect and waits until bytes arrive (nothing clears DataFlag while no tick runs).
inline bool ConnectAndReceive(std::chrono::milliseconds limit = std::chrono::seconds(5))
{
    Form1->ConnectBtn->Click();
    return WaitUntil([] { return DataFlag.load(); }, limit);
}
