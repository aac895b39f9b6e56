/*
 * Runs program handlers with their exceptions caught, either at once or from a zero-delay timer on
 * the message loop.
 */
#include "platform/vcl/dispatch.h"

#include <QCoreApplication>
#include <QTimer>

#include "platform/rtl/exceptions.h"
#include "platform/vcl/forms.h"

void Dispatch(const std::function<void()>& handler)
{
    if (!handler) return;
    try {
        handler();
    } catch (const std::exception& e) {
        if (Application) Application->ShowException(e);
    } catch (...) {
        if (Application) Application->ShowException(Exception(""));
    }
}

void Queue(std::function<void()> handler)
{
    // The lambda owns the handler, which must outlive this call.
    QTimer::singleShot(0, QCoreApplication::instance(), [handler = std::move(handler)] { Dispatch(handler); });
}
