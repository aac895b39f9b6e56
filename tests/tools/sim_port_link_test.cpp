// The simulator's end of the line: what it counts as not yet taken by a reader. Its drain waits
// until that count stays at zero before it hangs the line up, so a count that misses bytes on
// their way through the kernel loses the end of the stream.
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

#include "tests/support/run_folder.h"
#include "tools/sim/port_link.h"

namespace {

TEST(SimPortLink, BytesJustWrittenCountAsUnreadAtOnce)
{
    RunFolder folder(false);
    PortLink port("ports", "COM1");
    const std::string chunk(100, 'x');
    // The kernel hands written bytes over to the reader's side a little later, on a worker of its
    // own; right after a write that hand-over has usually not happened yet.
    for (int round = 0; round < 200; ++round) {
        ASSERT_EQ(::write(port.Master(), chunk.data(), chunk.size()), static_cast<ssize_t>(chunk.size()));
        ASSERT_EQ(port.Unread(), static_cast<int>(chunk.size())) << "round " << round;
        port.DropUnread();
        ASSERT_EQ(port.Unread(), 0);
    }
}

}  // namespace
