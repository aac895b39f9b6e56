#pragma once
// The serial ports and line speeds a connection can use, in the order the Config panel lists
// them: the panel's port and speed indexes select from these tables. kestrov-log takes the same
// names and speeds.
#include <array>

inline constexpr std::array<const char*, 4> PortNames{"COM1", "COM2", "COM3", "COM4"};
inline constexpr std::array<int, 9> BaudRates{2400, 4800, 7200, 9600, 14400, 19200, 38400, 57600, 115200};
