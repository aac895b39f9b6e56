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

// The masks are built front to back: prepending a literal to a temporary string makes g++ 12 at
// -O3 see a possible overlap in the moved characters (a false -Wrestrict).
static std::string Mask(const char* whole, const char* fraction)
{
    std::string mask = whole;
    mask += MakeDecimalSeparatorText();
    mask += fraction;
    return mask;
}

std::string MakeVoltageMask() { return Mask("00", "00"); }

std::string MakeCurrentMask() { return Mask("0", "000"); }
