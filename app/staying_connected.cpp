// Our own feature on the main window: staying connected. A line that hangs up or vanishes is
// opened again once a second (Error lamp blinking meanwhile), or, with reconnecting off, the window
// returns to its disconnected state with one box; a connect can be made at start. The program's
// reading pipeline hears of every lost line, however short, and of its return: the recording and
// the statistics integrate nothing across it.
#include <chrono>
#include <string>

#include "app/own_settings.h"
#include "app/pipeline.h"
#include "app/wmain.h"
#include "display/lcd.h"
#include "display/refresh.h"
#include "platform/rtl/exceptions.h"
#include "reading/locale_texts.h"
#include "reading/reading_state.h"
#include "serial/port.h"
#include "serial/reconnect.h"

namespace {

using std::chrono::steady_clock;

constexpr const char* ConnectionSection = "Connection";
constexpr const char* ReconnectKey = "Reconnect";
constexpr const char* ConnectAtStartKey = "ConnectAtStart";
constexpr int ReconnectIntervalMs = 1000;

Reconnect& Line()
{
    static Reconnect line(SerialPort());
    return line;
}

void StoreChoice(const char* key, bool value)
{
    OwnSettings().WriteBool(ConnectionSection, key, value);
    SaveOwnSettings();
}

}  // namespace

void TForm1::MakeConnectionFeatures()
{
    ContextMenu->AddSeparator();
    ReconnectItem = ContextMenu->Add("Reconnect automatically");
    ConnectAtStartItem = ContextMenu->Add("Connect at start");
    ReconnectItem->SetChecked(OwnSettings().ReadBool(ConnectionSection, ReconnectKey, true));
    ConnectAtStartItem->SetChecked(OwnSettings().ReadBool(ConnectionSection, ConnectAtStartKey, false));
    // A checkable item has changed its mark by the time its OnClick runs.
    ReconnectItem->OnClick = [this](TObject*) {
        Line().SetEnabled(ReconnectItem->Checked());
        StoreChoice(ReconnectKey, ReconnectItem->Checked());
    };
    ConnectAtStartItem->OnClick = [this](TObject*) { StoreChoice(ConnectAtStartKey, ConnectAtStartItem->Checked()); };

    ReconnectTimer = new TTimer(this);
    ReconnectTimer->SetInterval(ReconnectIntervalMs);
    ReconnectTimer->SetEnabled(false);
    ReconnectTimer->OnTimer = [this](TObject*) { ReconnectTick(); };
    // While a lost line is waited for, the Error lamp blinks once a second.
    AddErrorLampReason([this] { return WaitingLampLit(); });

    Line().Disconnected();
    Line().SetEnabled(ReconnectItem->Checked());
}

void TForm1::ConnectionOpened(const std::string& port, int baud, bool opened)
{
    if (opened) {
        Line().Connected(port, baud);
        ProgramPipeline().LineBack();
    } else {
        Line().WaitFor(port, baud);
    }
    ReconnectTimer->SetEnabled(true);
}

bool TForm1::WaitForAbsentPort() const { return Line().Enabled(); }

void TForm1::ConnectionClosed()
{
    // A Disconnect ends the line as an unplug does: a connect after it starts the sums anew.
    ProgramPipeline().LineLost();
    Line().Disconnected();
    ReconnectTimer->SetEnabled(false);
}

bool TForm1::WaitingForPort() const { return Line().Current() == Reconnect::State::Waiting; }

bool TForm1::WaitingLampLit() const
{
    if (!WaitingForPort()) return false;
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(steady_clock::now() - Line().WaitingSince());
    return waited.count() % 1000 < 500;
}

int TForm1::ReconnectAttempts() const { return Line().Attempts(); }

void TForm1::ReconnectTick()
{
    const Reconnect::State before = Line().Current();
    const Reconnect::State state = Line().Poll();
    if (state == Reconnect::State::Waiting && before == Reconnect::State::Connected) {
        // The lost line may have stopped inside a reading: the device that comes back starts anew,
        // as after a connect. The display shows the no-data screen meanwhile.
        ResetReadings(VoltageMask, CurrentMask);
        ProgramPipeline().LineLost();
    }
    if (state == Reconnect::State::Connected && before == Reconnect::State::Waiting) ProgramPipeline().LineBack();
    if (state == Reconnect::State::Lost) {
        const std::string port = Line().PortName();
        // The disconnected state, as the user's Disconnect leaves it (the button's own command),
        // then one box.
        DisconnectBtn->OnClick(DisconnectBtn);
        throw Exception("The connection to " + port +
                        " was lost: the meter's line hung up or its adapter was unplugged. Plug it in again and "
                        "press Connect, or turn on \"Reconnect automatically\" in the right-button menu.");
    }
}
