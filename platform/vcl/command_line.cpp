/*
 * Runs the arguments through Qt's parser and sorts what it finds into values and switches. It
 * returns at the first problem with only error set, so callers must look at error before the rest.
 */
#include "platform/vcl/command_line.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QStringList>

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args, const std::vector<CommandLineOption>& options)
{
    QCommandLineParser parser;
    // Makes -port mean --port instead of the four short options p, o, r and t.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // Filled in the order of options, so one index serves both lists below.
    std::vector<QCommandLineOption> known;
    for (const CommandLineOption& o : options) {
        QCommandLineOption option(QString::fromStdString(o.name));
        if (o.takesValue) option.setValueName("value");
        known.push_back(option);
        parser.addOption(option);
    }
    QStringList list;
    for (const std::string& a : args) list << QString::fromLocal8Bit(a.c_str(), static_cast<qsizetype>(a.size()));

    ParsedCommandLine parsed;
    // parse hands a failure back to the caller; process would end the program.
    if (!parser.parse(list)) {
        parsed.error = parser.errorText().toStdString();
        return parsed;
    }
    if (!parser.positionalArguments().isEmpty()) {
        parsed.error = "Unexpected argument '" + parser.positionalArguments().front().toStdString() + "'.";
        return parsed;
    }
    for (std::size_t i = 0; i < options.size(); ++i) {
        if (!parser.isSet(known[i])) continue;
        if (!options[i].takesValue) parsed.switches.insert(options[i].name);
        else parsed.values[options[i].name] = parser.values(known[i]).last().toStdString();
    }
    return parsed;
}
