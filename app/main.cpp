// The entry: the command line, the application object, the four windows in order, the loop.
#include <cstdio>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/wmain.h"
#include "dialogs/about.h"
#include "dialogs/unit2.h"
#include "graph/graph.h"
#include "platform/rtl/exceptions.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/stop_signal.h"
#include "platform/win32/standard_streams.h"

int main(int argc, char** argv)
{
    // Before anything is opened: no port or file may take the number of a closed standard stream.
    OpenStandardStreams();
    // Before any thread starts: a stray signal (SIGUSR2, SIGALRM) or SIGTERM ends the program as
    // Exit does, with the recording's last rows written, not where it stands.
    CatchStopSignals();
    // A command line that is refused, --help and --version end here, before any window opens.
    const CommandLineOutcome command = ReadCommandLine(std::vector<std::string>(argv, argv + argc));
    std::fputs(command.out.c_str(), stdout);
    std::fputs(command.err.c_str(), stderr);
    if (!command.run) return command.exitStatus;

    TApplication app;
    Application = &app;
    try {
        Application->Initialize();
        Application->Title = "Kestrov";
        // A signal while the windows are made (an error box of theirs open) ends the program there:
        // nothing is recorded yet, and the windows are not whole to save.
        static bool windowsMade = false;
        OnStopSignal([](const std::string& name) {
            if (windowsMade) {
                Form1->EndOnSignal(name);
                return;
            }
            std::fprintf(stderr, "kestrov: %s received: ending.\n", name.c_str());
            Application->Terminate();
        });
        Application->CreateForm(Form1);
        Application->CreateForm(Config);
        Application->CreateForm(AboutFrm);
        Application->CreateForm(GraphFrm);
        windowsMade = true;
        if (!Application->Terminated()) ApplyStartOptions(command.options);
        // A recording that cannot start says why in one box; the program runs on without it.
        if (command.options.record && !Application->Terminated()) {
            try {
                Form1->StartRecording();
            } catch (const Exception& e) {
                Application->ShowException(e);
            }
        }
        Application->Run();
    } catch (const Exception& e) {
        Application->ShowException(e);
    } catch (...) {
        Application->ShowException(Exception(""));
    }
    return 0;
}
