#pragma once
// The message of the program's exception that a call raises, for tests that check the words a
// user would see; "(no exception)" when the call raised none.
#include <string>

#include "platform/rtl/exceptions.h"

template <typename F>
std::string MessageOf(F f)
{
    try {
        f();
    } catch (const Exception& e) {
        return e.Message;
    }
    return "(no exception)";
}
