#pragma once
// The locale's number notation as the readings carry it: the decimal separator and the two
// no-data texts. Made once by the main window's creation handler on the user-interface thread,
// before any connection exists, and only read afterwards (from both threads, without a lock).
#include <string>

extern std::string DecimalSeparatorText;  // one character, e.g. ","
extern std::string VoltageMask;           // "00" separator "00"
extern std::string CurrentMask;           // "0" separator "000"

// The separator as the general number text writes it: the second character of the text of the
// single-precision 1.2.
std::string MakeDecimalSeparatorText();
std::string MakeVoltageMask();
std::string MakeCurrentMask();
