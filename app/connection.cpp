// The main window's connect and disconnect commands: the Config panel's port and speed opened
// through the one serial port object, and the window's buttons and screens set to match.
#include <string>

#include "app/wmain.h"
#include "dialogs/unit2.h"
#include "display/lcd.h"
#include "platform/rtl/exceptions.h"
#include "platform/win32/handles.h"
#include "reading/locale_texts.h"
#include "reading/reading_state.h"
#include "serial/port_table.h"
#include "serial/open_failure.h"
#include "serial/port.h"
#include "serial/serial_event.h"

namespace {

// The port name and speed keep their values from one connect to the next.
std::string ChosenPort;
int ChosenBaud = 0;

}  // namespace

void TForm1::ConnectBtnClick(TObject*) { ConnectToChosenPort(false); }

void TForm1::ConnectToChosenPort(bool waitWhenAbsent)
{
    DrawZeroScreen();
    ResetReadings(VoltageMask, CurrentMask);

    const int port = Config->RadioGroup1->ItemIndex();
    if (port >= 0 && port < std::ssize(PortNames)) ChosenPort = PortNames[static_cast<std::size_t>(port)];
    const int speed = Config->ComboBox1->ItemIndex();
    if (speed >= 0 && speed < std::ssize(BaudRates)) ChosenBaud = BaudRates[static_cast<std::size_t>(speed)];

    AlarmsLineOpening();
    const int status = SerialPort().open_port(ChosenPort.empty() ? nullptr : ChosenPort.c_str(), ChosenBaud, 0, 8, false);
    // A port that did not open leaves the window disconnected, with one box saying why; at start,
    // a meter not plugged in yet may be waited for instead.
    const bool wait = status != open_ok && waitWhenAbsent && WaitForAbsentPort() &&
                      PortIsAbsent(status, SerialPort().open_error());
    if (status != open_ok && !wait)
        throw Exception(OpenFailureText(ChosenPort, ChosenBaud, status, SerialPort().open_error(),
                                        FindPortTarget(ChosenPort), ChoiceMadeIn::ConfigPanel));

    DisconnectBtn->SetEnabled(true);
    ConnectBtn->SetEnabled(false);
    ConfigBtn->SetEnabled(false);
    ConnectedFlag = true;
    ResetStatistics();
    ConnectionOpened(ChosenPort, ChosenBaud, !wait);
}

void TForm1::DisconnectBtnClick(TObject*)
{
    ConnectedFlag = false;
    ConnectionClosed();
    SerialPort().close_port();
    DisconnectBtn->SetEnabled(false);
    ConnectBtn->SetEnabled(true);
    ConfigBtn->SetEnabled(true);
    DrawIdleScreen();
    DataFlag = false;
    ErrorFlag = false;
}
