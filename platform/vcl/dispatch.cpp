#include "platform/vcl/dispatch.h"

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
