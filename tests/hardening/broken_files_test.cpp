// Broken settings files, missing pictures and a read-only run folder: at most one clear error per
// cause, the program keeps running (ticks, backlight, exit), and nothing is lost that could be kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <filesystem>
#include <set>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

#include "app/settings.h"
#include "app/wmain.h"
#include "platform/vcl/dispatch.h"
#include "tests/support/file_override.h"
#include "tests/hardening/settings_lines.h"
#include "tests/support/program.h"
#include "tests/support/run_folder.h"

namespace fs = std::filesystem;

namespace {

Lines SplitCrLf(const std::string& text)
{
    Lines lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    if (start != text.size()) lines.push_back(text.substr(start) + "<no line end>");
    return lines;
}

// The refresh tick a few times, as the timer runs it: errors go to the recorded box.
void Ticks(int count = 8)
{
    for (int i = 0; i < count; ++i) Dispatch([] { Form1->Timer1Timer(nullptr); });
}

bool IsPositionLine(std::size_t k)
{
    for (SettingCell c : {SettingMainTop, SettingMainLeft, SettingGraphLeft, SettingGraphTop})
        if (static_cast<std::size_t>(c.row * 5 + c.col) == k) return true;
    return false;
}

// The program runs on after start-up: ticks and a backlight round trip add no error, and the exit
// saves a whole 15-line file that keeps every cell but the window positions as they were.
void ExpectRunsAndKeepsCells(Program& program, const RunFolder& folder)
{
    const auto errorsAtStart = program.errors;
    Ticks();
    // The backlight button writes its own cell; every other cell stays as loaded.
    Form1->BackLightBtn->Click();
    Form1->BackLightBtn->Click();
    Ticks();
    const Lines loaded = Cells();
    Form1->ExitBtn->Click();
    EXPECT_EQ(program.errors, errorsAtStart);
    const Lines saved = SplitCrLf(folder.ReadFile(SettingsFileName));
    ASSERT_EQ(saved.size(), 15u);
    for (std::size_t k = 0; k < saved.size(); ++k)
        if (!IsPositionLine(k)) {
            EXPECT_EQ(saved[k], loaded[k]) << "line " << k;
        }
}

// Every message is a distinct conversion error: one box per broken cell, no repeats.
void ExpectOneClearErrorPerCause(const Lines& errors)
{
    EXPECT_EQ(std::set<std::string>(errors.begin(), errors.end()).size(), errors.size());
    for (const std::string& e : errors) {
        const bool conversion = e.ends_with("' is not a valid integer value") || e.ends_with("' is not a valid boolean value");
        EXPECT_TRUE(e.starts_with("'") && conversion) << e;
    }
}

TEST(BrokenSettingsFile, EveryShapeStartsWithAtMostOneErrorPerCellAndKeepsWhatItRead)
{
    std::string binary;
    for (int i = 0; i < 600; ++i) binary += static_cast<char>((i * 37 + 11) % 256);
    std::string manyLines;
    for (int i = 0; i < 10000; ++i) manyLines += std::to_string(100 + i % 7) + "\r\n";
    // A line past the length limit is a damaged cell: it takes its default, the cells after it are read.
    Lines longLabel = kDefaults;
    longLabel[0] = std::string(100 * 1024, 'L');
    longLabel[1] = "2";
    Lines afterLongLabel = kDefaults;
    afterLongLabel[1] = "2";

    struct Case {
        const char* name;
        std::string file;
        Lines cells;  // empty: not checked beyond the common rules
    };
    const Case cases[] = {
        {"empty", "", kDefaults},
        {"binary", binary, {}},
        {"three lines", "COM Port:\r\n2\r\nSpeed:\r\n",
         {"COM Port:", "2", "Speed:", "5", "117", "Back Light:", "false", "197", "308", "223", "Transparent", "true",
          "201", "Stay On Top", "fsStayOnTop"}},
        {"10,000 lines", manyLines,
         {"100", "101", "102", "103", "104", "105", "106", "100", "101", "102", "103", "104", "105", "106", "100"}},
        {"a 100 KB line", Whole(longLabel), afterLongLabel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunFolder folder;
        folder.WriteFile(SettingsFileName, c.file);
        Program program;
        ExpectOneClearErrorPerCause(program.errors);
        if (!c.cells.empty()) {
            EXPECT_EQ(Cells(), c.cells);
            EXPECT_TRUE(program.errors.empty());
        }
        ExpectRunsAndKeepsCells(program, folder);
    }
}

TEST(BrokenSettingsFile, ABadNumberInAnyCellGivesItsOneErrorAndTakesItsDefault)
{
    struct Case {
        SettingCell cell;
        const char* text;
        std::string error;
    };
    const Case cases[] = {
        {SettingPort, "one", "'one' is not a valid integer value"},
        {SettingSpeed, "5x", "'5x' is not a valid integer value"},
        {SettingMainTop, "1e3", "'1e3' is not a valid integer value"},
        {SettingMainLeft, "", "'' is not a valid integer value"},
        {SettingGraphLeft, "0x10", "'0x10' is not a valid integer value"},
        {SettingGraphTop, "99999999999", "'99999999999' is not a valid integer value"},
        {SettingAlpha, "2 01", "'2 01' is not a valid integer value"},
        {SettingTransparent, "yes", "'yes' is not a valid boolean value"},
    };
    for (const Case& c : cases) {
        const std::size_t line = static_cast<std::size_t>(c.cell.row * 5 + c.cell.col);
        SCOPED_TRACE("line " + std::to_string(line) + ": '" + c.text + "'");
        Lines file = kDefaults;
        file[line] = c.text;
        RunFolder folder;
        folder.WriteFile(SettingsFileName, Whole(file));
        Program program;
        // Every such cell is read at start-up; it then holds its default, which the next save writes.
        EXPECT_EQ(program.errors, Lines{c.error});
        Lines healed = file;
        healed[line] = kDefaults[line];
        EXPECT_EQ(Cells(), healed);
        ExpectRunsAndKeepsCells(program, folder);
    }
}

TEST(MissingPicture, EachKindGivesAtMostOneErrorAndTheProgramRuns)
{
    struct Case {
        const char* file;  // in the run folder
        Lines errors;
    };
    const Case cases[] = {
        {"BMP/Skin.bmp", {"Cannot open file BMP\\Skin.bmp"}},
        {"BMP/BLOFF.bmp", {"Cannot open file BMP\\BLOFF.bmp"}},
        {"BMP/Connect.bmp", {}},
        {"BMP/About.bmp", {}},
        {"BMP/Icon.bmp", {}},
        {"BMP/LEDGOFF.bmp", {"Cannot open file bmp\\LEDGOFF.bmp"}},
        {"LCD/5.bmp", {"Cannot open file LCD\\5.bmp"}},
        {"LCD/ln.bmp", {"Cannot open file LCD\\ln.bmp"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        RunFolder folder;
        folder.CopyPictures();
        ASSERT_TRUE(fs::remove(folder.Path() + "/" + c.file));
        Program program;
        EXPECT_EQ(program.errors, c.errors);
        program.errors.clear();
        Ticks();
        Form1->ExitBtn->Click();
        EXPECT_TRUE(program.errors.empty());
        EXPECT_EQ(SplitCrLf(folder.ReadFile(SettingsFileName)).size(), 15u);
    }
}

TEST(MissingPicture, APictureThatIsNotARegularFileIsRefusedWithoutWaiting)
{
    struct Case {
        const char* file;  // in the run folder
        enum { Fifo, Folder, DeviceLink } kind;
        const char* error;
    };
    const Case cases[] = {
        {"LCD/5.bmp", Case::Fifo, "Cannot open file LCD\\5.bmp"},
        {"BMP/Skin.bmp", Case::Folder, "Cannot open file BMP\\Skin.bmp"},
        {"LCD/ln.bmp", Case::DeviceLink, "Cannot open file LCD\\ln.bmp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        RunFolder folder;
        folder.CopyPictures();
        const std::string path = folder.Path() + "/" + c.file;
        ASSERT_TRUE(fs::remove(path));
        if (c.kind == Case::Fifo) {
            ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
        }
        if (c.kind == Case::Folder) fs::create_directory(path);
        if (c.kind == Case::DeviceLink) fs::create_symlink("/dev/zero", path);
        // Should start-up block on the FIFO after all, a writer that comes and goes ends the wait,
        // so the test fails instead of hanging.
        std::mutex lock;
        std::condition_variable started;
        bool done = false, rescued = false;
        std::thread rescue([&] {
            std::unique_lock<std::mutex> hold(lock);
            if (started.wait_for(hold, std::chrono::seconds(60), [&] { return done; })) return;
            rescued = true;
            const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer >= 0) ::close(writer);
        });
        {
            Program program;
            {
                std::lock_guard<std::mutex> hold(lock);
                done = true;
            }
            started.notify_one();
            rescue.join();
            EXPECT_FALSE(rescued) << "start-up waited on the FIFO";
            EXPECT_EQ(program.errors, Lines{c.error});
            program.errors.clear();
            Ticks();
            Form1->ExitBtn->Click();
            EXPECT_TRUE(program.errors.empty());
        }
    }
}

TEST(ReadOnlyRunFolder, RunsOnWhatItCanReadAndSaysOncePerSaveWhyNothingIsSaved)
{
    Lines edited = kDefaults;
    edited[6] = "true";  // backlight on
    edited[12] = "150";
    for (const bool withFile : {false, true}) {
        SCOPED_TRACE(withFile ? "with a settings file" : "without a settings file");
        RunFolder folder;
        if (withFile) folder.WriteFile(SettingsFileName, Whole(edited));
        ASSERT_EQ(::chmod(folder.Path().c_str(), 0555), 0);
        WithoutFileOverride asAUser;
        Program program;
        const Lines startErrors = withFile ? Lines{} : Lines{"Cannot create file Kestrov.inf"};
        EXPECT_EQ(program.errors, startErrors);
        EXPECT_EQ(Cells(), withFile ? edited : kDefaults);
        Ticks();
        EXPECT_EQ(program.errors, startErrors);
        // Each save that cannot be made says so once; the file on disk stays as it was.
        Form1->BackLightBtn->Click();
        Form1->ExitBtn->Click();
        Lines expected = startErrors;
        expected.insert(expected.end(), 2, "Cannot create file Kestrov.inf");
        EXPECT_EQ(program.errors, expected);
        EXPECT_EQ(folder.ReadFile(SettingsFileName), withFile ? Whole(edited) : "");
        EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path()), fs::directory_iterator()), withFile ? 3 : 2);
    }
}

TEST(UnreadableSettingsFile, RunsOnTheDefaultsAndDoesNotReplaceTheFileItCouldNotRead)
{
    RunFolder folder;
    Lines edited = kDefaults;
    edited[1] = "2";
    edited[4] = "-300";
    folder.WriteFile(SettingsFileName, Whole(edited));
    const std::string file = folder.Path() + "/Kestrov.inf";
    ASSERT_EQ(::chmod(file.c_str(), 0), 0);
    {
        WithoutFileOverride asAUser;
        Program program;
        EXPECT_EQ(program.errors, Lines{"Cannot open file Kestrov.inf"});
        EXPECT_EQ(Cells(), kDefaults);
        Ticks();
        EXPECT_EQ(program.errors.size(), 1u);
        // The exit cannot save without losing what the file holds: it says so instead.
        Form1->ExitBtn->Click();
        EXPECT_EQ(program.errors, (Lines{"Cannot open file Kestrov.inf", "Cannot create file Kestrov.inf"}));
        // Even once the file can be read again, no save of this run replaces it, and the
        // refusal was said once.
        ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
        Form1->BackLightBtn->Click();
        SaveSettingsFile();
        EXPECT_EQ(program.errors.size(), 2u);
        EXPECT_EQ(folder.ReadFile(SettingsFileName), Whole(edited));
    }
    // The next run reads it.
    Program program;
    EXPECT_EQ(Cells(), edited);
}

// A disk that fills up, played by a file size limit: writes past it fail as on a full disk.
class FullDisk {
public:
    explicit FullDisk(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{bytes, saved_.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FullDisk()
    {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

private:
    rlimit saved_{};
    void (*previous_)(int) = nullptr;
};

TEST(FullDisk, ASaveThatDoesNotFitSaysSoOnceAndKeepsTheOldFileWhole)
{
    RunFolder folder;
    Program program;
    const std::string before = folder.ReadFile(SettingsFileName);
    {
        FullDisk full(64);  // the file needs about 140 bytes
        Form1->BackLightBtn->Click();
    }
    EXPECT_EQ(program.errors, Lines{"Cannot create file Kestrov.inf"});
    EXPECT_EQ(folder.ReadFile(SettingsFileName), before);
    // No cut temporary file is left to fill the disk further.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path()), fs::directory_iterator()), 3);
    // With room again, the next save stores what the failed one could not.
    SaveSettingsFile();
    EXPECT_NE(folder.ReadFile(SettingsFileName).find("Back Light:\r\ntrue\r\n"), std::string::npos);
}

}  // namespace
