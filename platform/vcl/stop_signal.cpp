#include "platform/vcl/stop_signal.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include "platform/posix/stop_signals.h"
#include "platform/vcl/dispatch.h"
#include "platform/vcl/forms.h"

namespace {

posix::FileDescriptor& Caught()
{
    static posix::FileDescriptor* const caught = new posix::FileDescriptor;
    return *caught;
}

}  // namespace

void CatchStopSignals() { Caught() = posix::CatchStopSignals(); }

void OnStopSignal(std::function<void(const std::string& name)> handler)
{
    if (!Caught()) return;
    auto* notifier = new QSocketNotifier(Caught().get(), QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [handler = std::move(handler)] {
        while (const int signal = posix::TakeStopSignal(Caught().get())) {
            const std::string name = posix::SignalName(signal);
            Dispatch([&] { handler(name); });
        }
        // Terminate ends the application's loop; before that loop runs (an error box of the
        // start-up open) only exit ends the loops there are.
        if (Application && Application->Terminated()) QCoreApplication::exit(0);
    });
}
