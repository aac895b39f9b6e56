#pragma once
// The program's one serial port object and the calls the main window makes on it.
class Tserial_event;

// The serial port object, constructed before the entry function runs and destroyed after it.
Tserial_event& SerialPort();
// Registers the reading parser's handler with the serial port object (main window constructor).
void RegisterSerialHandler();
// Stops the event thread, waiting at most 2000 ms (exit and main window close).
void CloseSerialPort();
