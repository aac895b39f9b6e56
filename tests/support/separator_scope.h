#pragma once
// Plays a locale's decimal separator for the length of one scope.
#include "platform/rtl/sysutils.h"

struct SeparatorScope {
    explicit SeparatorScope(char separator) : saved(FormatSettings().DecimalSeparator)
    {
        FormatSettings().DecimalSeparator = separator;
    }
    ~SeparatorScope() { FormatSettings().DecimalSeparator = saved; }
    SeparatorScope(const SeparatorScope&) = delete;
    SeparatorScope& operator=(const SeparatorScope&) = delete;
    char saved;
};
