/*
 * Hands each received block to the parser before acknowledging it, since the next read refills the
 * same buffer.
 */
#include "serial/serial_handler.h"

#include "reading/parser.h"
#include "serial/serial_event.h"

void SerialEventHandler(Tserial_event* object, int event)
{
    if (!object || event != block_received) return;
    ParseReceivedBlock(object->received_data(), object->received_length());
    object->acknowledge_received();
}
