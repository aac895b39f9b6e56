// kestrov-view's command line: both ways of giving a value, what is refused, and --help as it has
// always read.
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

#include "tools/view/command_line.h"

namespace {

TEST(ViewCommandLine, HelpReadsAsBefore)
{
    // The whole text is compared, down to line breaks and column spacing, so any change of
    // wording, limits or defaults in the help has to be made here too. The 16 to 8192 limits also
    // appear in the --size refusal tested below.
    EXPECT_EQ(ViewHelpText(),
              "usage: kestrov-view [--follow] [--range START:END] [--summary] [--export-csv OUT] [--export-png OUT "
              "[--size WxH]] [--] FILE...\n"
              "  FILE...             recordings (.csv or .jsonl) to show, overlaid from their starts\n"
              "  --follow            show rows appended to a growing FILE as they come; every row\n"
              "                      stays in memory, about 45 bytes a row (some 3.7 GB a day at\n"
              "                      960 rows a second): the status bar shows how much\n"
              "  --range START:END   rows with START <= elapsed_s <= END (seconds)\n"
              "  --summary           print one JSON object of the range, no window\n"
              "  --export-csv OUT    write the rows of the range byte for byte as in FILE, no window\n"
              "  --export-png OUT    draw the range to a PNG picture, no window\n"
              "  --size WxH          the picture's size in pixels, 16 to 8192 a side (1280x800)\n"
              "  --help              this text\n"
              "  --version           the version\n"
              "An existing OUT is never replaced.\n");
}

TEST(ViewCommandLine, ValuesAfterEqualsOrAsTheNextWord)
{
    // The same options three times: all with an equals sign, all as the next word, and mixed with
    // "--" before the file. The checks below are shared, so each spelling must give the same
    // result.
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {"--range=1:2.5", "--export-png=a.png", "--size=640x360", "--export-csv=part.csv", "run.csv"},
             {"--range", "1:2.5", "--export-png", "a.png", "--size", "640x360", "--export-csv", "part.csv", "run.csv"},
             {"--range=1:2.5", "--export-png", "a.png", "--size=640x360", "--export-csv", "part.csv", "--", "run.csv"},
         }) {
        // Two words are needed to tell the cases apart, as the first and the third both begin with
        // --range=1:2.5.
        SCOPED_TRACE(arguments.front() + " " + arguments[1]);
        std::string problem;
        const auto options = ParseViewCommandLine(arguments, problem);
        // Has to be an ASSERT, because the lines below dereference the optional; on failure it
        // prints the parser's own message.
        ASSERT_TRUE(options) << problem;
        // Exact comparison is fine here, since 1.0 and 2.5 have exact binary values.
        EXPECT_EQ(options->range, std::make_pair(1.0, 2.5));
        EXPECT_EQ(options->exportPng, "a.png");
        EXPECT_EQ(options->exportCsv, "part.csv");
        EXPECT_EQ(options->width, 640);
        EXPECT_EQ(options->height, 360);
        EXPECT_EQ(options->files, std::vector<std::string>{"run.csv"});
    }
    std::string problem;
    // --follow before the "--" is still an option, while the word after it would be a valid range
    // anywhere else. It must end up in files, with range left empty.
    const auto dashed = ParseViewCommandLine({"--follow", "--", "--range=1:2"}, problem);
    ASSERT_TRUE(dashed) << problem;
    EXPECT_EQ(dashed->files, std::vector<std::string>{"--range=1:2"}) << "after --, a file";
    EXPECT_FALSE(dashed->range);
}

TEST(ViewCommandLine, RefusalsNameWhatIsWrong)
{
    // Each case has one thing wrong and expects the full message. "--summary=" shows that an empty
    // value still counts as a value, and a trailing --range that the next word may be missing.
    // "5:nan" has both parts but one is not finite, and 8193 is one above the limit. The last size
    // is well formed and refused only because --export-png is absent.
    const struct {
        std::vector<std::string> arguments;
        const char* problem;
    } cases[] = {
        {{"--follow=yes", "run.csv"}, "--follow takes no value"},
        {{"--summary=", "run.csv"}, "--summary takes no value"},
        {{"--help=me"}, "--help takes no value"},
        {{"--summary", "run.csv", "--range"}, "--range needs a value"},
        {{"--bogus=1", "run.csv"}, "unknown option --bogus=1"},
        {{"-x", "run.csv"}, "unknown option -x"},
        {{"--range=5", "--summary", "run.csv"},
         "--range takes START:END in seconds of elapsed_s, two finite numbers with START <= END, not \"5\""},
        {{"--range=5:nan", "--summary", "run.csv"},
         "--range takes START:END in seconds of elapsed_s, two finite numbers with START <= END, not \"5:nan\""},
        {{"--size=8193x100", "--export-png=a.png", "run.csv"},
         "--size takes WIDTHxHEIGHT in whole pixels, 16 to 8192 a side (8192x8192 takes some 300 MB of memory to "
         "draw), not \"8193x100\""},
        {{"--size=100x100", "run.csv"}, "--size goes with --export-png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.front());
        // Fresh for each case, so a message left from the one before cannot satisfy the
        // comparison.
        std::string problem;
        EXPECT_FALSE(ParseViewCommandLine(c.arguments, problem));
        // Unknown options are quoted whole, with their value ("--bogus=1"), while a bad value is
        // quoted without its option name ("5:nan").
        EXPECT_EQ(problem, c.problem);
    }
}

}  // namespace
