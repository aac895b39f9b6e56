#include "platform/vcl/start_program.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include "platform/posix/spawn.h"
#include "platform/vcl/internal/qt_convert.h"

std::string StartProgramOnItsOwn(const std::string& program, const std::vector<std::string>& arguments)
{
    const std::string path = posix::FindProgram(program);
    if (path.empty()) return program + " was not found on the PATH";
    QStringList list;
    for (const std::string& argument : arguments) list << ToQString(argument);
    QProcess process;
    process.setProgram(ToQString(path));
    process.setArguments(list);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    if (!process.startDetached()) return path + " could not be started: " + FromQString(process.errorString());
    return {};
}
