#include "reading/locale_texts.h"

#include "platform/rtl/sysutils.h"

std::string DecimalSeparatorText;
std::string VoltageMask;
std::string CurrentMask;

std::string MakeDecimalSeparatorText()
{
    // Taken from the conversion itself, so the readings are stored exactly as it writes numbers.
    return FloatToStr(static_cast<long double>(1.2f)).substr(1, 1);
}

std::string MakeVoltageMask() { return "00" + MakeDecimalSeparatorText() + "00"; }

std::string MakeCurrentMask() { return "0" + MakeDecimalSeparatorText() + "000"; }
