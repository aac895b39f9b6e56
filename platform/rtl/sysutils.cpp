/*
 * Converts text to numbers and back, and tests whether a regular file exists. The throwing readers
 * wrap the bool-returning ones: those answer bad input with false and leave their output argument
 * untouched, and the wrappers turn that false into an EConvertError quoting the text.
 * TryStrToFloat and FloatToStr share the separator held by FormatSettings, so finite numbers
 * written by one can be read by the other while it stays the same.
 */
#include "platform/rtl/sysutils.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "platform/posix/internal/syscall.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/paths.h"

char SystemDecimalSeparator();  // sysutils_locale.cpp

// Fills only the first %s, so a %s inside arg stays as it is; a pattern without the mark comes
// back unchanged.
std::string FormatMessage(const char* pattern, const std::string& arg)
{
    std::string out(pattern);
    const auto at = out.find("%s");
    if (at != std::string::npos) out.replace(at, 2, arg);
    return out;
}

TFormatSettings& FormatSettings()
{
    // Built once, on the first call, so a later change of the system locale is not picked up.
    // Callers get the shared object itself: a write to it affects later float conversions.
    static TFormatSettings settings{SystemDecimalSeparator()};
    return settings;
}

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool TryStrToInt(const std::string& s, int& value)
{
    std::size_t i = 0;
    while (i < s.size() && IsBlank(s[i])) ++i;
    const char* first = s.data() + i;
    const char* last = s.data() + s.size();
    // One sign at most: from_chars would take the "-" of "+-1" as the number's own.
    if (first != last && *first == '+') {
        ++first;
        if (first != last && *first == '-') return false;
    }
    if (first == last) return false;
    long long v = 0;
    const auto [ptr, ec] = std::from_chars(first, last, v);
    if (ec != std::errc() || ptr != last) return false;
    // Parsed as long long first, so 2147483648 is read whole and then refused here instead of
    // wrapping to a negative int.
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return false;
    value = static_cast<int>(v);
    return true;
}

// b must be in lower case: only a is folded, and just its ASCII letters, so the locale plays no
// part.
bool EqualsNoCase(const std::string& a, const char* b)
{
    std::size_t i = 0;
    for (; i < a.size() && b[i]; ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != b[i]) return false;
    }
    return i == a.size() && b[i] == 0;
}

}  // namespace

int StrToInt(const std::string& s)
{
    int value = 0;
    if (!TryStrToInt(s, value)) throw EConvertError(FormatMessage(SInvalidInteger, s));
    return value;
}

bool StrToBool(const std::string& s)
{
    if (EqualsNoCase(s, "true")) return true;
    if (EqualsNoCase(s, "false")) return false;
    long double v = 0;
    if (TryStrToFloat(s, v)) return v != 0;
    throw EConvertError(FormatMessage(SInvalidBoolean, s));
}

bool TryStrToFloat(const std::string& s, long double& value)
{
    // Blanks around, a sign, digits with at most one locale separator, an optional exponent.
    const char sep = FormatSettings().DecimalSeparator;
    std::size_t i = 0, end = s.size();
    while (i < end && IsBlank(s[i])) ++i;
    while (end > i && IsBlank(s[end - 1])) --end;
    // The input is rebuilt here in the one notation from_chars reads: with ',' as the separator, "
    // -2,5E3 " becomes "-2.5e3" and gives -2500.
    std::string plain;
    if (i < end && (s[i] == '+' || s[i] == '-')) plain += s[i++];
    bool digits = false, separator = false;
    for (; i < end; ++i) {
        const char c = s[i];
        if (c >= '0' && c <= '9') {
            plain += c;
            digits = true;
        } else if (c == sep && !separator) {
            plain += '.';
            separator = true;
        } else {
            // A second separator, or a '.' where the locale uses ',', ends the loop here and is
            // refused by the i != end test below.
            break;
        }
    }
    if (!digits) return false;
    if (i < end && (s[i] == 'e' || s[i] == 'E')) {
        plain += 'e';
        ++i;
        if (i < end && (s[i] == '+' || s[i] == '-')) plain += s[i++];
        bool expDigits = false;
        for (; i < end && s[i] >= '0' && s[i] <= '9'; ++i) {
            plain += s[i];
            expDigits = true;
        }
        if (!expDigits) return false;
    }
    if (i != end) return false;
    // from_chars reads '.' whatever locale the C library was switched to.
    const char* first = plain.c_str();
    // from_chars accepts a leading minus but not a plus.
    if (*first == '+') ++first;
    long double v = 0;
    const auto [ptr, ec] = std::from_chars(first, plain.c_str() + plain.size(), v);
    if (ec != std::errc() || ptr != plain.c_str() + plain.size() || !std::isfinite(v)) return false;
    value = v;
    return true;
}

long double StrToFloat(const std::string& s)
{
    long double v = 0;
    if (!TryStrToFloat(s, v)) throw EConvertError(FormatMessage(SInvalidFloat, s));
    return v;
}

std::string IntToStr(long long value) { return std::to_string(value); }

std::string FloatToStr(long double value)
{
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
    if (value == 0) return "0";
    // 15 significant digits: d.dddddddddddddde+XX
    char buf[64];
    // Rounding comes before the exponent is read, so a carry is already counted:
    // 9.9999999999999999 turns into 1.00000000000000e+01 and prints as 10.
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 14);
    std::string text(buf, res.ptr);
    std::string sign;
    if (text[0] == '-') {
        sign = "-";
        text.erase(0, 1);
    }
    const auto e = text.find('e');
    const int exponent = std::atoi(text.c_str() + e + 1);
    std::string digits = text.substr(0, 1) + text.substr(2, e - 2);  // 15 digits
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    const char sep = FormatSettings().DecimalSeparator;
    std::string out;
    // Very large and very small values keep an exponent: 1e15 gives "1E15" and 0.000001 gives
    // "1E-6".
    if (exponent >= 15 || exponent < -5) {
        out = digits.substr(0, 1);
        if (digits.size() > 1) out += sep + digits.substr(1);
        out += 'E';
        out += std::to_string(exponent);
    } else if (exponent < 0) {
        out = "0";
        out += sep;
        // 0.00001234 has exponent -5 and digits 1234, so four zeros go between the separator and
        // the digits.
        out += std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    } else {
        // The count of digits before the separator. 1234.5 has exponent 3, so four of its digits
        // 12345 go in front; 1500 is left with digits 15 and gets two zeros back.
        const auto whole = static_cast<std::size_t>(exponent) + 1;
        if (digits.size() <= whole) {
            out = digits + std::string(whole - digits.size(), '0');
        } else {
            out = digits.substr(0, whole) + sep + digits.substr(whole);
        }
    }
    return sign + out;
}

long long Round(long double value)
{
    // nearbyint follows the current rounding mode, which is round-to-nearest-even here.
    return static_cast<long long>(std::nearbyintl(value));
}

bool FileExists(const std::string& name)
{
    struct stat st {};
    return posix::Stat(ResolvePath(name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
