#include "platform/vcl/start_program.h"

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include "platform/vcl/internal/qt_convert.h"

std::string StartProgramOnItsOwn(const std::string& program, const std::vector<std::string>& arguments)
{
    const QString name = ToQString(program);
    const QString path = program.find('/') == std::string::npos ? QStandardPaths::findExecutable(name) : name;
    if (path.isEmpty()) return program + " was not found on the PATH";
    QStringList list;
    for (const std::string& argument : arguments) list << ToQString(argument);
    QProcess process;
    process.setProgram(path);
    process.setArguments(list);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    if (!process.startDetached()) return FromQString(path) + " could not be started: " + FromQString(process.errorString());
    return {};
}
