#pragma once
// Conversions between texts and numbers in the user's locale, rounding, and the file test.
// Every function may be called from any thread once FormatSettings() has been made (it is made
// on first use; the user-interface thread touches it at start-up).
#include <cstdint>
#include <string>

struct TFormatSettings {
    char DecimalSeparator = '.';
};

// The process-wide number notation, taken from the system locale (LC_ALL, LC_NUMERIC, LANG) on
// first use. Tests may change DecimalSeparator to play another locale.
TFormatSettings& FormatSettings();

// Decimal text with an optional sign (leading blanks allowed) to a 32-bit integer.
// Throws EConvertError "'%s' is not a valid integer value".
int StrToInt(const std::string& s);

// "true"/"false" in any letter case, or a number (true when not zero).
// Throws EConvertError "'%s' is not a valid boolean value".
bool StrToBool(const std::string& s);

// Decimal text with the locale's separator and an optional exponent.
// Throws EConvertError "'%s' is not a valid floating point value".
long double StrToFloat(const std::string& s);
bool TryStrToFloat(const std::string& s, long double& value);

std::string IntToStr(long long value);

// The general number text: fixed notation rounded to 15 significant digits, trailing zeros and
// a bare separator dropped, the locale's separator.
std::string FloatToStr(long double value);

// Nearest whole number, an exact half going to the even neighbour.
long long Round(long double value);

// True when the name (a Windows-style relative or an absolute path) names an existing regular file.
bool FileExists(const std::string& name);
