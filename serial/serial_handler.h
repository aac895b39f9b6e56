#pragma once
// The handler the main window registers with the serial port object.
class Tserial_event;

// Event thread. On block_received, parses the received bytes and then acknowledges them, which
// lets the object start its next read; every other event, and a call without an object, is ignored.
void SerialEventHandler(Tserial_event* object, int event);
