// kestrov-log's standard error: what is said is queued for a thread of its own, so a reader that
// does not read holds back no caller; what did not fit is counted and the count said once there
// is room again. The status line is cleared before a message and ended on its own line.
#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <unistd.h>

#include "tests/support/wait.h"
#include "tools/log/error_output.h"

namespace {

using namespace std::chrono_literals;

// A pipe whose reading end the test holds; the writing end blocks as standard error would.
class Pipe {
public:
    Pipe() { EXPECT_EQ(::pipe2(ends_, O_CLOEXEC), 0); }
    ~Pipe()
    {
        ::close(ends_[0]);
        ::close(ends_[1]);
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    int WriteEnd() const { return ends_[1]; }
    // Fills the pipe through a description of its own, so the writing end stays blocking.
    void Fill() const
    {
        const int filler = ::open(("/proc/self/fd/" + std::to_string(ends_[1])).c_str(), O_WRONLY | O_NONBLOCK);
        ASSERT_GE(filler, 0);
        const std::string block(4096, '-');
        while (::write(filler, block.data(), block.size()) > 0) {
        }
        while (::write(filler, "-", 1) > 0) {
        }
        ::close(filler);
    }
    // What is in the pipe now, without waiting.
    std::string Take() const
    {
        std::string text;
        const int flags = ::fcntl(ends_[0], F_GETFL);
        ::fcntl(ends_[0], F_SETFL, flags | O_NONBLOCK);
        char buffer[65536];
        for (ssize_t n; (n = ::read(ends_[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
        ::fcntl(ends_[0], F_SETFL, flags);
        return text;
    }

private:
    int ends_[2] = {-1, -1};
};

TEST(LogErrorOutput, NoCallerWaitsForAReaderAndWhatIsDroppedIsCounted)
{
    Pipe pipe;
    pipe.Fill();
    ErrorOutput output(pipe.WriteEnd(), 10);
    // Each call returns at once though nothing can be written: were one to wait, this would hang.
    constexpr int Said = 300;
    for (int i = 0; i < Said; ++i) output.Put("kestrov-log: message " + std::to_string(i) + "\n");
    EXPECT_GE(output.Dropped(), static_cast<std::size_t>(Said - 11));
    EXPECT_FALSE(output.Flush(50ms));

    // The reader comes back: what was kept comes in order, then how many did not.
    std::string text;
    ASSERT_TRUE(WaitUntil([&] {
        text += pipe.Take();
        return text.find("dropped") != std::string::npos;
    }));
    EXPECT_TRUE(output.Flush(10s));
    text += pipe.Take();
    const std::string said = text.substr(text.find_first_not_of('-'));
    std::smatch match;
    ASSERT_TRUE(std::regex_match(
        said, match,
        std::regex("((?:kestrov-log: message \\d+\n)+)kestrov-log: (\\d+) messages were dropped while standard error "
                   "was not being read\\.\n")))
        << said;
    const std::string kept = match[1];
    const int keptCount = static_cast<int>(std::count(kept.begin(), kept.end(), '\n'));
    EXPECT_EQ(keptCount + std::stoi(match[2]), Said);
    EXPECT_TRUE(kept.starts_with("kestrov-log: message 0\n")) << kept;
    for (int i = 0; i < keptCount; ++i)
        EXPECT_NE(kept.find("message " + std::to_string(i) + "\n"), std::string::npos) << "kept in order: " << kept;
    EXPECT_EQ(output.Dropped(), 0u);
}

TEST(LogErrorOutput, AMessageClearsTheStatusLineAndTheLastOneEndsItsLine)
{
    Pipe pipe;
    ErrorOutput output(pipe.WriteEnd());
    std::string text;
    output.Status("00:00:01  3 readings");
    ASSERT_TRUE(output.Flush(10s));
    output.Put("kestrov-log: COM1 went away\n");
    ASSERT_TRUE(output.Flush(10s));
    output.Status("00:00:02  5 readings");
    output.EndStatus();
    ASSERT_TRUE(output.Flush(10s));
    output.Put("kestrov-log: done\n");
    ASSERT_TRUE(output.Close(10s));
    EXPECT_EQ(pipe.Take(),
              "\r00:00:01  3 readings\x1b[K"
              "\r\x1b[Kkestrov-log: COM1 went away\n"
              "\r00:00:02  5 readings\x1b[K\n"
              "kestrov-log: done\n");
}

}  // namespace
