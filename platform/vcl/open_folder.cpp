/*
 * Starts xdg-open as a separate process and turns a bad ending into one message for the caller.
 * OpenFolder returns without waiting for the outcome, which reaches one of two signal handlers:
 * one for a program that could not start, one for a program that ended. The QProcess has no
 * parent, so each outcome must schedule its deletion.
 */
#include "platform/vcl/open_folder.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include "platform/posix/spawn.h"
#include "platform/vcl/dispatch.h"
#include "platform/vcl/internal/qt_convert.h"

namespace {

// xdg-open's status when it found no program for the address.
constexpr int kNoProgramFound = 3;

}  // namespace

void OpenFolder(const std::string& path, std::function<void(const std::string& why)> failed)
{
    // Not owned by any window: ending the program must not end a file manager it started.
    auto* opener = new QProcess;
    opener->setStandardInputFile(QProcess::nullDevice());
    opener->setStandardOutputFile(QProcess::nullDevice());
    opener->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    opener->setChildProcessModifier(posix::CloseInheritableDescriptors);
    auto tell = [failed](const std::string& why) { Dispatch([&] { failed(why); }); };
    QObject::connect(opener, &QProcess::errorOccurred, opener, [opener, tell](QProcess::ProcessError error) {
        // Other errors, such as a crash, are still followed by finished, which reports them;
        // acting on them here would tell the caller twice.
        if (error != QProcess::FailedToStart) return;
        opener->deleteLater();
        tell("xdg-open, which opens folders in the desktop's file manager, is not installed");
    });
    QObject::connect(opener, &QProcess::finished, opener, [opener, tell](int code, QProcess::ExitStatus status) {
        opener->deleteLater();
        if (status == QProcess::NormalExit && code == 0) return;
        // Status 3 gets its own message; status 4, say, falls to the general one, as does a crash.
        if (status == QProcess::NormalExit && code == kNoProgramFound)
            tell("no file manager is installed (xdg-open found none)");
        else
            tell("xdg-open could not open it (it ended with status " + std::to_string(code) + ")");
    });
    opener->start(QStringLiteral("xdg-open"), QStringList{ToQString(path)});
}
