#include "platform/vcl/internal/font_warmup.h"

#include <fontconfig/fontconfig.h>

#include <system_error>

#include "platform/posix/thread_name.h"

FontConfigWarmup::FontConfigWarmup()
{
    try {
        // FcInit installs the process's configuration with an atomic compare-and-swap, so the
        // configuration it loads is the one every later fontconfig call uses.
        thread_ = std::thread([] {
            posix::NameThisThread("font-warmup");
            FcInit();
        });
    } catch (const std::system_error&) {
        // No thread: nothing is lost but the head start.
    }
}

FontConfigWarmup::~FontConfigWarmup()
{
    if (thread_.joinable()) thread_.join();
}
