/*
 * Starts the whole program in its own folder for each scenario and compares the fifteen cells of
 * the settings grid, and the file behind them, with what is expected. Each test prepares the
 * folder first, since constructing Program runs the start-up that loads the file or, without one,
 * creates it with defaults. Changes to the cells reach the disk through SaveSettingsFile.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "app/settings.h"
#include "app/wmain.h"
#include "tests/support/program.h"
#include "tests/support/run_folder.h"

namespace {

std::string Cells()
{
    std::string out;
    for (int k = 0; k < SettingsLineCount; ++k) out += Form1->StringGrid1->Cells(k % 5, k / 5) + "|";
    return out;
}

const std::string kDefaults =
    "COM Port:|0|Speed:|5|117|Back Light:|false|197|308|223|Transparent|true|201|Stay On Top|fsStayOnTop|";

TEST(SettingsFile, RoundTripKeepsLabelsEmptyCellsAndNegativePositions)
{
    RunFolder folder;
    const std::string file =
        "Port\r\n2\r\n\r\n5\r\n-117\r\nLight\r\ntrue\r\n-5\r\n308\r\n-600\r\n"
        "T\r\nfalse\r\n100\r\nTop\r\nfsNormal\r\n";
    folder.WriteFile("Kestrov.inf", file);
    Program program;
    EXPECT_EQ(Cells(), "Port|2||5|-117|Light|true|-5|308|-600|T|false|100|Top|fsNormal|");
    EXPECT_EQ(Form1->Left(), -600);
    EXPECT_EQ(Form1->Top(), -117);
    SaveSettingsFile();
    EXPECT_EQ(folder.ReadFile("Kestrov.inf"), file);
}

TEST(SettingsFile, CellsTheFileDoesNotSupplyTakeTheirDefaults)
{
    struct Case {
        const char* name;
        std::string file;
        std::string cells;
    };
    const std::string longLine(1000, 'L');
    // Each missing line falls back by its own index: three lines fill cells 0 to 2, and cells 3 to
    // 14 keep their defaults. An incomplete file is no error.
    const Case cases[] = {
        {"empty file", "", kDefaults},
        {"three lines", "A\r\n1\r\nB\r\n", "A|1|B|5|117|Back Light:|false|197|308|223|Transparent|true|201|Stay On Top|fsStayOnTop|"},
        {"last line without a line end", "COM Port:\r\n0\r\nSpeed:\r\n5\r\n117\r\nBack Light:\r\nfalse\r\n197\r\n308\r\n223\r\nTransparent\r\ntrue\r\n201\r\nStay On Top\r\nfsStayOnTop",
         kDefaults},
        {"bare line feeds", "COM Port:\n3\n", "COM Port:|3|Speed:|5|117|Back Light:|false|197|308|223|Transparent|true|201|Stay On Top|fsStayOnTop|"},
        {"a long label line is read whole", longLine + "\r\n1\r\n", longLine + "|1|Speed:|5|117|Back Light:|false|197|308|223|Transparent|true|201|Stay On Top|fsStayOnTop|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunFolder folder;
        folder.WriteFile("Kestrov.inf", c.file);
        Program program;
        EXPECT_EQ(Cells(), c.cells);
        EXPECT_TRUE(program.errors.empty());
    }
}

TEST(SettingsFile, AFolderThatCannotBeWrittenRunsOnDefaultsWithOneError)
{
    RunFolder folder;
    // A folder named like the file makes the default file impossible to create, even for root.
    std::filesystem::create_directory(folder.Path() + "/Kestrov.inf");
    Program program;
    EXPECT_EQ(program.errors, std::vector<std::string>{"Cannot create file Kestrov.inf"});
    EXPECT_EQ(Cells(), kDefaults);
    // The rest of start-up ran: the window is placed and the glyphs are loaded.
    EXPECT_EQ(Form1->Left(), 223);
    EXPECT_NE(GlyphBitmap(Glyph::LetterN), nullptr);
}

TEST(SettingsFile, ASaveReplacesTheFileWhole)
{
    RunFolder folder;
    Program program;
    // Setting gives access to the cell itself, so the assignment changes only the table; the file
    // follows at the save.
    Setting(SettingBackLight) = "true";
    SaveSettingsFile();
    const std::string saved = folder.ReadFile("Kestrov.inf");
    EXPECT_NE(saved.find("Back Light:\r\ntrue\r\n"), std::string::npos);
    // Only the settings file is left behind: the temporary file was renamed over it.
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder.Path())) files += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1);
}

}  // namespace
