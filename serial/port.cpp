#include "serial/port.h"

// Filled in with the serial link.
void RegisterSerialHandler() {}
void CloseSerialPort() {}
