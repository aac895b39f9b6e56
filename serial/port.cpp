#include "serial/port.h"

#include "serial/serial_event.h"
#include "serial/serial_handler.h"

Tserial_event& SerialPort()
{
    // Made at first use, from the main window's constructor, and destroyed after the entry
    // function returns; its destructor stops a thread that is still running.
    static Tserial_event port;
    return port;
}

void RegisterSerialHandler() { SerialPort().set_handler(SerialEventHandler); }

void CloseSerialPort() { SerialPort().close_port(); }
