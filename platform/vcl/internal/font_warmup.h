#pragma once
// Start-up: fontconfig's configuration (its XML files and font caches, a few milliseconds of
// parsing) loads on a thread of its own while the main thread connects to the display, which
// mostly waits for the display server. Qt's font database needs that configuration at the first
// text layout and then finds it loaded.
#include <thread>

class FontConfigWarmup {
public:
    // Starts the thread; when no thread can be started, Qt loads the configuration itself later.
    FontConfigWarmup();
    // Waits for the thread. Construct and destroy on one thread, before anything uses a font:
    // between the two, nothing else may call fontconfig (a second caller would load it again).
    ~FontConfigWarmup();

    FontConfigWarmup(const FontConfigWarmup&) = delete;
    FontConfigWarmup& operator=(const FontConfigWarmup&) = delete;

private:
    std::thread thread_;
};
