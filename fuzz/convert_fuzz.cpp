// StrToInt, StrToBool and StrToFloat on arbitrary text: each gives a number or raises
// EConvertError with its exact message, and the three agree with one another where their
// languages meet.
#include <cmath>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_program.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/sysutils.h"

namespace {

template <class Convert>
bool Converts(Convert convert, const char* pattern, const std::string& text)
{
    try {
        convert();
        return true;
    } catch (const EConvertError& e) {
        Require(e.Message == FormatMessage(pattern, text), "wrong message: " + e.Message);
        return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    FormatSettings().DecimalSeparator = (data[0] & 1) ? ',' : '.';
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);

    int integer = 0;
    bool truth = false;
    long double real = 0;
    const bool isInteger = Converts([&] { integer = StrToInt(text); }, SInvalidInteger, text);
    const bool isBoolean = Converts([&] { truth = StrToBool(text); }, SInvalidBoolean, text);
    const bool isReal = Converts([&] { real = StrToFloat(text); }, SInvalidFloat, text);

    if (isInteger) {
        Require(isReal && real == integer, "an integer that is not the same floating point value");
        Require(StrToInt(IntToStr(integer)) == integer, "an integer that does not come back from its text");
    }
    if (isReal) {
        Require(std::isfinite(real), "a floating point value that is not finite");
        Require(isBoolean && truth == (real != 0), "a number that is not the truth value it stands for");
        // The general number text keeps 15 significant digits and reads back.
        const long double back = StrToFloat(FloatToStr(real));
        Require(std::fabs(back - real) <= std::fabs(real) * 1e-14L, "a number whose text does not read back");
    }
    return 0;
}
