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
    // Not owned by any window and never waited for: ending this program does not end the viewer,
    // and the process object goes once the viewer has ended (collecting it). Started with start()
    // rather than startDetached(), whose child Qt 6.4 starts without our child modifier: the
    // viewer must not inherit a descriptor some library left open, such as the broker's socket.
    auto* process = new QProcess;
    process->setProgram(ToQString(path));
    process->setArguments(list);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->setChildProcessModifier(posix::CloseInheritableDescriptors);
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    process->start();
    if (!process->waitForStarted()) {
        const std::string why = path + " could not be started: " + FromQString(process->errorString());
        process->deleteLater();
        return why;
    }
    return {};
}
