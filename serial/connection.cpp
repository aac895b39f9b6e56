/*
 * Opens and closes the meter's serial port from the main window's two buttons. Connecting clears
 * the screen and the readings, takes port and speed from the Config panel and opens the port; a
 * failure is thrown as an Exception with the text OpenFailure builds. ConnectedFlag and the
 * buttons switch together, after a successful open or on a disconnect.
 */
#include "serial/connection.h"

#include <string>

#include "app/wmain.h"
#include "dialogs/unit2.h"
#include "display/lcd.h"
#include "platform/rtl/exceptions.h"
#include "platform/win32/handles.h"
#include "reading/locale_texts.h"
#include "reading/reading_state.h"
#include "serial/port.h"
#include "serial/serial_event.h"

namespace {

// The port name and speed keep their values from one connect to the next.
std::string ChosenPort;
int ChosenBaud = 0;

// What went wrong with an open, and what the user can do about it.
std::string OpenFailure(int status, unsigned long error)
{
    if (status == no_port_name) {
        return "No serial port is chosen. Choose COM1 to COM4 in the Config Panel and connect again.";
    }
    const std::string port = ChosenPort;
    std::string cause;
    if (status == port_not_opened) {
        switch (error) {
        case ERROR_ACCESS_DENIED:
            cause = "permission denied. Add your user to the dialout group (sudo adduser $USER dialout), "
                    "log in again and connect.";
            break;
        case ERROR_SHARING_VIOLATION:
            cause = "the port is in use by another program. Close that program and connect again.";
            break;
        default:
            cause = "no such device. Plug in the meter or link ports/" + port + " to it "
                    "(ln -s /dev/ttyUSB0 ports/" + port + ").";
            break;
        }
    } else {
        // Any status other than the two tested above ends here and is told as refused line
        // settings.
        cause = "the port refused the line settings (" + std::to_string(ChosenBaud) +
                " baud, 8 data bits, no parity). Choose another speed in the Config Panel.";
    }
    return "Cannot open " + port + ": " + cause;
}

}  // namespace

void TForm1::ConnectBtnClick(TObject*)
{
    DrawZeroScreen();
    ResetReadings(VoltageMask, CurrentMask);

    const int port = Config->RadioGroup1->ItemIndex();
    // An index outside the table, such as -1 for no selection, keeps the port of an earlier
    // connect; index 1 picks COM2. The speed below follows the same rule.
    if (port >= 0 && port < std::ssize(PortNames)) ChosenPort = PortNames[static_cast<std::size_t>(port)];
    const int speed = Config->ComboBox1->ItemIndex();
    if (speed >= 0 && speed < std::ssize(BaudRates)) ChosenBaud = BaudRates[static_cast<std::size_t>(speed)];

    const int status = SerialPort().open_port(ChosenPort.empty() ? nullptr : ChosenPort.c_str(), ChosenBaud, 0, 8, false);
    // A port that did not open leaves the window disconnected, with one box saying why.
    if (status != open_ok) throw Exception(OpenFailure(status, SerialPort().open_error()));

    // Reached only with the port open: the throw above leaves the buttons and ConnectedFlag as
    // they were, so the user can connect again.
    DisconnectBtn->SetEnabled(true);
    ConnectBtn->SetEnabled(false);
    ConfigBtn->SetEnabled(false);
    ConnectedFlag = true;
}

void TForm1::DisconnectBtnClick(TObject*)
{
    ConnectedFlag = false;
    SerialPort().close_port();
    DisconnectBtn->SetEnabled(false);
    ConnectBtn->SetEnabled(true);
    ConfigBtn->SetEnabled(true);
    DrawIdleScreen();
    DataFlag = false;
    ErrorFlag = false;
}
