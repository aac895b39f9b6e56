/*
 * Turns kestrov-view's arguments into a ViewOptions, or into one sentence saying what is wrong.
 * ParseViewCommandLine() has the arguments scanned against the table, passes each option found to
 * Take(), which checks and stores its value, then looks at the scan's own problem and last at
 * options that do not go together. The help text comes from the same table, so a new option needs
 * a row there and a branch in Take().
 */
#include "tools/view/command_line.h"

#include <charconv>
#include <cmath>
#include <string_view>

const char* const ViewUsageLine =
    "usage: kestrov-view [--follow] [--range START:END] [--summary] [--export-csv OUT] [--export-png OUT "
    "[--size WxH]] [--] FILE...\n";

// Built on the first call and shared from then on. Take() matches rows by name and returns true
// for one it has no branch for, so such an option would be accepted without effect.
const OptionTable& ViewOptionTable()
{
    static const OptionTable table = {
        {"--follow", "", "  --follow            show rows appended to a growing FILE as they come; every row\n"
                         "                      stays in memory, about 45 bytes a row (some 3.7 GB a day at\n"
                         "                      960 rows a second): the status bar shows how much\n", {}},
        {"--range", "START:END", "  --range START:END   rows with START <= elapsed_s <= END (seconds)\n", {}},
        {"--summary", "", "  --summary           print one JSON object of the range, no window\n", {}},
        {"--export-csv", "OUT",
         "  --export-csv OUT    write the rows of the range byte for byte as in FILE, no window\n", {}},
        {"--export-png", "OUT", "  --export-png OUT    draw the range to a PNG picture, no window\n", {}},
        {"--size", "WxH", "  --size WxH          the picture's size in pixels, 16 to 8192 a side (1280x800)\n", {}},
        {"--help", "", "  --help              this text\n", {}},
        {"-h", "", "", {}},  // the same as --help
        {"--version", "", "  --version           the version\n", {}},
    };
    return table;
}

std::string ViewHelpText()
{
    return std::string(ViewUsageLine) +
           "  FILE...             recordings (.csv or .jsonl) to show, overlaid from their starts\n" +
           OptionHelp(ViewOptionTable()) + "An existing OUT is never replaced.\n";
}

namespace {

// The whole text has to be the number: "2.5" gives 2.5, while "2.5s", " 2.5" and "" give nothing.
// from_chars ignores the locale, so the decimal sign is a point everywhere.
std::optional<double> Number(std::string_view text)
{
    double value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

// Two numbers either side of `separator`; either empty when it is not there.
std::pair<std::optional<double>, std::optional<double>> NumberPair(const std::string& text, char separator)
{
    // Splits at the first separator, so "1:2:3" leaves "2:3" as the second half, which Number()
    // refuses.
    const auto at = text.find(separator);
    if (at == std::string::npos) return {};
    return {Number(std::string_view(text).substr(0, at)), Number(std::string_view(text).substr(at + 1))};
}

// Takes one option's value; false with `problem` set when it is wrong.
bool Take(const std::string& name, const std::string& value, ViewOptions& options, bool& sizeGiven,
          std::string& problem)
{
    if (name == "--help" || name == "-h") {
        options.help = true;
    } else if (name == "--version") {
        options.version = true;
    } else if (name == "--follow") {
        options.follow = true;
    } else if (name == "--summary") {
        options.summary = true;
    } else if (name == "--range") {
        // Equal ends pass: "5:5" asks for the rows at exactly 5 s.
        const auto [from, to] = NumberPair(value, ':');
        // "nan" and "inf" read as numbers, but no row lies between them.
        if (!from || !to || !std::isfinite(*from) || !std::isfinite(*to) || *to < *from) {
            problem = "--range takes START:END in seconds of elapsed_s, two finite numbers with START <= END, "
                      "not \"" + value + "\"";
            return false;
        }
        options.range = std::make_pair(*from, *to);
    } else if (name == "--export-csv") {
        options.exportCsv = value;
    } else if (name == "--export-png") {
        options.exportPng = value;
    } else if (name == "--size") {
        const auto [w, h] = NumberPair(value, 'x');
        // Written as "!(in range)" so that "nan" is refused too.
        const auto pixels = [](const std::optional<double>& side) {
            // The floor comparison refuses fractions such as 800.5, so the casts to int below lose
            // nothing.
            return side && *side >= ViewMinSide && *side <= ViewMaxSide && *side == std::floor(*side);
        };
        if (!pixels(w) || !pixels(h)) {
            problem = "--size takes WIDTHxHEIGHT in whole pixels, " + std::to_string(ViewMinSide) + " to " +
                      std::to_string(ViewMaxSide) + " a side (8192x8192 takes some 300 MB of memory to draw), not \"" +
                      value + "\"";
            return false;
        }
        options.width = static_cast<int>(*w);
        options.height = static_cast<int>(*h);
        // 1280 by 800 is also the default, so the size alone cannot show whether --size was given.
        sizeGiven = true;
    }
    return true;
}

std::string ProblemOf(const ScannedArguments& scanned)
{
    switch (scanned.problem) {
    case ScannedArguments::Problem::None: break;
    case ScannedArguments::Problem::Unknown:
    case ScannedArguments::Problem::Stray: return "unknown option " + scanned.word;
    case ScannedArguments::Problem::MissingValue: return scanned.name + " needs a value";
    case ScannedArguments::Problem::UnwantedValue: return scanned.name + " takes no value";
    }
    return {};
}

}  // namespace

std::optional<ViewOptions> ParseViewCommandLine(const std::vector<std::string>& arguments, std::string& problem)
{
    const ScannedArguments scanned =
        ScanArguments(arguments, ViewOptionTable(), {.arguments = true, .singleDash = true, .endOfOptions = true});
    ViewOptions options;
    bool sizeGiven = false;
    for (const ScannedArguments::Given& given : scanned.given) {
        // An entry without a table row is a plain argument, hence a file. A wrong value returns
        // here, before the scan's own problem is looked at.
        if (!given.row) options.files.push_back(given.value);
        else if (!Take(given.row->name, given.value, options, sizeGiven, problem)) return std::nullopt;
    }
    // The assignment also clears text the caller left in `problem`; the checks below rely on empty
    // meaning that nothing is wrong.
    if (problem = ProblemOf(scanned); !problem.empty()) return std::nullopt;
    // Help and version skip the checks below, so "--help --follow" needs no FILE.
    if (options.help || options.version) return options;
    const bool headless = options.summary || !options.exportCsv.empty() || !options.exportPng.empty();
    // The first failing check gives the message. A picture may overlay several files, whereas
    // --summary and --export-csv need exactly one; for a plain window without --follow, no FILE at
    // all is accepted too.
    if (sizeGiven && options.exportPng.empty()) problem = "--size goes with --export-png";
    else if (headless && options.follow)
        problem = "--follow shows a window: it does not go with --summary or --export-*";
    else if (options.follow && options.files.size() != 1) problem = "--follow takes one FILE";
    else if (headless && options.files.empty()) problem = "name the recording FILE";
    else if ((options.summary || !options.exportCsv.empty()) && options.files.size() != 1)
        problem = "--summary and --export-csv take one FILE";
    if (!problem.empty()) return std::nullopt;
    return options;
}
