// Start-up time: the program (build/run/kestrov, as the README builds it) and a bare Qt frameless
// window painting one picture (startup_bare_window), started alternately, each timed from just
// before its exec to its first painted frame. Each child is run with KESTROV_EXIT_AFTER_FIRST_PAINT
// set, so it reports that moment (CLOCK_MONOTONIC) on its standard output and ends. Prints the
// medians and the ratio to the bare window; the target is at most 1.2.
//
//   xvfb-run -a -s "-screen 0 1280x800x24" build/bench/startup_bench
//   QT_QPA_PLATFORM=offscreen build/bench/startup_bench [--runs N] [other-kestrov ...]
//
// Further programs on the command line (an older build of kestrov, say) join the alternation,
// so a before and an after are measured side by side in one run. All run in one temporary run
// folder whose BMP/ and LCD/ lead to the build's pictures; one untimed start of each comes first
// (it writes Kestrov.inf and warms the file cache), so every timed start is a normal start.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

long long MonotonicNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Starts the program in the folder, waits for it to end, and returns milliseconds from just
// before the exec to the first frame it reported. Throws when it reports none.
double TimeOneStart(const std::string& program, const fs::path& folder)
{
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe: " + std::string(std::strerror(errno)));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    // Qt's chatter (no XDG_RUNTIME_DIR, no window masks offscreen) goes to a file, shown on failure.
    const fs::path errors = folder / "stderr.txt";
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> argv{const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = -1;
    const long long start = MonotonicNanoseconds();
    const int failed = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (failed != 0) {
        ::close(out[0]);
        throw std::runtime_error("cannot start " + program + ": " + std::strerror(failed));
    }
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    const std::size_t at = text.find("first-paint ");
    if (at == std::string::npos)
        throw std::runtime_error(program + " reported no first paint (exit status " + std::to_string(WEXITSTATUS(status)) +
                                 "; is a display or QT_QPA_PLATFORM=offscreen set?); it said:\n" + ReadAll(errors));
    const long long painted = std::stoll(text.substr(at + 12));
    return static_cast<double>(painted - start) / 1e6;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv)
{
    int runs = 10;
    std::vector<std::string> programs{KESTROV_BENCH_DIR "/startup_bare_window", KESTROV_PICTURES_DIR "/kestrov"};
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (arg.starts_with("-")) {
            std::fprintf(stderr, "usage: startup_bench [--runs N] [other-kestrov ...]\n");
            return 2;
        } else {
            programs.push_back(fs::absolute(arg).string());
        }
    }

    char pattern[] = "/tmp/kestrov-startup-XXXXXX";
    if (!::mkdtemp(pattern)) {
        std::perror("mkdtemp");
        return 2;
    }
    const fs::path folder = pattern;
    fs::create_directory_symlink(fs::path(KESTROV_PICTURES_DIR) / "BMP", folder / "BMP");
    fs::create_directory_symlink(fs::path(KESTROV_PICTURES_DIR) / "LCD", folder / "LCD");
    ::setenv("KESTROV_EXIT_AFTER_FIRST_PAINT", "1", 1);

    int status = 0;
    try {
        for (const auto& program : programs) TimeOneStart(program, folder);  // untimed
        std::vector<std::vector<double>> times(programs.size());
        for (int r = 0; r < runs; ++r)
            for (std::size_t p = 0; p < programs.size(); ++p) times[p].push_back(TimeOneStart(programs[p], folder));

        const char* platform = std::getenv("QT_QPA_PLATFORM");
        std::printf("start to first painted frame, %d alternating runs each (platform %s)\n", runs,
                    platform ? platform : std::getenv("DISPLAY") ? "xcb" : "default");
        const double reference = Median(times[0]);
        for (std::size_t p = 0; p < programs.size(); ++p) {
            const auto [low, high] = std::minmax_element(times[p].begin(), times[p].end());
            std::printf("%-60s median %8.1f ms  (min %.1f, max %.1f)  ratio %.2f\n", programs[p].c_str(),
                        Median(times[p]), *low, *high, Median(times[p]) / reference);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "startup_bench: %s\n", e.what());
        status = 1;
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return status;
}
