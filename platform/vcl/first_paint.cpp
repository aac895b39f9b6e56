#include "platform/vcl/first_paint.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QObject>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

class FirstPaintWatch : public QObject {
public:
    explicit FirstPaintWatch(QWidget* window) : QObject(window) { window->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A paint before the window is exposed is not a frame on the screen: QWidget::grab(),
        // with which a window takes its shape before it is mapped, paints it off-screen.
        QWindow* handle = static_cast<QWidget*>(watched)->windowHandle();
        if (event->type() == QEvent::Paint && !seen_ && handle && handle->isExposed()) {
            seen_ = true;
            // The window's own paint runs first, then its children's and the flush to the screen,
            // all in this pass of the loop: the frame is out when the queued call runs.
            QMetaObject::invokeMethod(
                this,
                [] {
                    timespec now{};
                    clock_gettime(CLOCK_MONOTONIC, &now);
                    std::printf("first-paint %lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
                    std::fflush(stdout);
                    QCoreApplication::exit(0);
                },
                Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool seen_ = false;
};

}  // namespace

bool ExitAfterFirstPaintIfAsked(QWidget* window)
{
    if (!window || !std::getenv(kExitAfterFirstPaintVariable)) return false;
    new FirstPaintWatch(window);
    return true;
}
