#include "app/wmain.h"

#include "app/capacity_testing.h"
#include "app/layout.h"
#include "app/own_settings.h"
#include "app/placement.h"
#include "app/settings.h"
#include "dialogs/about.h"
#include "dialogs/unit2.h"
#include "display/refresh.h"
#include "graph/graph.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/sysutils.h"
#include "reading/locale_texts.h"
#include "serial/port.h"

#include <algorithm>
#include <cstdio>

TForm1* Form1 = nullptr;
bool Dragging = false;
TPoint DragGrab{};

namespace {
// The display's positions are fixed before the entry function runs.
const bool LcdPositionsReady = (InitLcdPositions(), true);
}  // namespace

namespace {

TLabel* MakeLampCaption(TForm* form, int left, int top, int width, const char* caption)
{
    auto* label = new TLabel(form);
    label->SetBounds(left, top, width, 13);
    TFont font = form->Font();
    font.Color = clSilver;
    label->SetFont(font);
    label->SetTransparent(true);
    label->SetCaption(caption);
    return label;
}

// The stored opacity within the configuration panel's range: below 100 the window all but
// vanishes (0 shows nothing at all), and the panel offers nothing else.
int StoredOpacity() { return std::clamp(SettingAsInt(SettingAlpha), 100, 255); }

}  // namespace

TForm1::TForm1(TComponent* owner) : TForm(owner)
{
    SetCaption("Kestrov Pellin v1.3");
    SetBorderStyle(bsNone);
    SetBorderIcons(true, true);
    SetClientSize(683, 173);
    SetColor(clBlack);
    SetLeft(529);
    SetTop(116);

    Skin = new TImage(this);
    Skin->SetBounds(0, 0, 684, 174);
    Skin->AutoSize = true;
    Skin->Transparent = true;

    ExitBtn = MakeButton(this, 608, 136, 31, 22, "Exit Program");
    LoadLayoutPicture([this] {
        ExitBtn->LoadGlyph("BMP\\Exit.bmp");
        ExitBtn->SetNumGlyphs(1);
    });
    ConnectBtn = MakeButton(this, 280, 120, 53, 41, "Connect To Device");
    LoadLayoutPicture([this] {
        ConnectBtn->LoadGlyph("BMP\\Connect.bmp");
        ConnectBtn->SetNumGlyphs(2);
    });
    DisconnectBtn = MakeButton(this, 340, 120, 63, 41, "Disconnect From Device");
    LoadLayoutPicture([this] {
        DisconnectBtn->LoadGlyph("BMP\\Disconnect.bmp");
        DisconnectBtn->SetNumGlyphs(2);
    });
    DisconnectBtn->SetEnabled(false);
    ConfigBtn = MakeButton(this, 120, 128, 41, 29, "Config Panel");
    LoadLayoutPicture([this] {
        ConfigBtn->LoadGlyph("BMP\\Config.bmp");
        ConfigBtn->SetNumGlyphs(2);
    });
    BackLightBtn = MakeButton(this, 36, 120, 57, 41, "Back Light On/OFF");

    StringGrid1 = new TStringGrid(this, 5, 3);
    RichEdit1 = new TRichEdit(this);
    RichEdit1->SetBounds(480, 196, 185, 89);
    RichEdit1->SetVisible(false);
    for (const char* line : DefaultSettingsLines) RichEdit1->Lines().Add(line);
    RichEdit1->LinesChanged();

    Timer1 = new TTimer(this);
    Timer1->SetInterval(250);

    Label1 = MakeLampCaption(this, 416, 124, 15, "RX");
    Label2 = MakeLampCaption(this, 412, 144, 22, "Error");

    SpeedButton1 = MakeButton(this, 208, 128, 37, 29, "Show Graph");
    TFont yellow = Font();
    yellow.Color = clYellow;
    yellow.Bold = true;
    SpeedButton1->SetFont(yellow);
    LoadLayoutPicture([this] {
        SpeedButton1->LoadGlyph("BMP\\Graph.bmp");
        SpeedButton1->SetNumGlyphs(1);
    });

    AboutBtn = new TImage(this);
    AboutBtn->SetBounds(484, 136, 100, 18);
    AboutBtn->AutoSize = true;
    AboutBtn->Transparent = true;
    AboutBtn->SetCursor(crHandPoint);
    AboutBtn->SetHint("About");
    AboutBtn->SetShowHint(true);
    LoadLayoutPicture([this] { AboutBtn->LoadPicture("BMP\\About.bmp"); });

    // Black is see-through: the window takes the skin's shape.
    SetTransparentColor(true, clBlack);

    OnCreate = Handler(this, &TForm1::FormCreate);
    OnClose = Handler(this, &TForm1::FormClose);
    ExitBtn->OnClick = Handler(this, &TForm1::ExitBtnClick);
    ConnectBtn->OnClick = Handler(this, &TForm1::ConnectBtnClick);
    DisconnectBtn->OnClick = Handler(this, &TForm1::DisconnectBtnClick);
    ConfigBtn->OnClick = Handler(this, &TForm1::ConfigBtnClick);
    BackLightBtn->OnClick = Handler(this, &TForm1::BackLightBtnClick);
    SpeedButton1->OnClick = Handler(this, &TForm1::SpeedButton1Click);
    AboutBtn->OnClick = Handler(this, &TForm1::AboutBtnClick);
    Skin->OnMouseDown = Handler(this, &TForm1::SkinMouseDown);
    Skin->OnMouseMove = Handler(this, &TForm1::SkinMouseMove);
    Skin->OnMouseUp = Handler(this, &TForm1::SkinMouseUp);
    Timer1->OnTimer = Handler(this, &TForm1::Timer1Timer);
    Timer1->SetEnabled(true);

    // Every event of the serial port's thread goes to the reading parser from now on.
    RegisterSerialHandler();
    MakeOwnFeatures();
}

TForm1::~TForm1() { DropOwnFeatures(); }

void TForm1::MakeOwnFeatures()
{
    LoadOwnSettings();
    ContextMenu = new TPopupMenu(this);
    // Each feature adds its items to the right-button menu as it is made: this list is the menu's
    // order, top to bottom. Their marks, their refresh tick work and their subscriptions to the
    // reading pipeline come in the same order.
    MakeRecordingFeatures();   // recording, statistics, the recordings folder, the graph's picture
    MakeLiveFeedFeatures();    // live feed
    MakeAlarmFeatures();       // alarms
    MakeCapacityTestFeatures();
    MakeViewerFeatures();      // open recording, time graph of this recording
    MakeConnectionFeatures();  // reconnect automatically, connect at start
}

void TForm1::EndOwnFeatures()
{
    const auto failure = EndRecordingFeatures();
    EndAlarms();
    ShowRecordingState();
    EndLiveFeed();
    if (failure) Application->ShowException(Exception(*failure));
}

void TForm1::DropOwnFeatures()
{
    ClearTickHooks();
    DropLiveFeed();
    DropRecordingFeatures();
    DropAlarms();
}

void TForm1::FormCreate(TObject*)
{
    if (!FileExists(SettingsFileName)) {
        // A folder we cannot write to still runs on the defaults, with one error box saying why.
        try {
            RichEdit1->Lines().SaveToFile(SettingsFileName);
        } catch (const Exception& e) {
            Application->ShowException(e);
        }
    }
    LoadSettingsFile();

    VoltageMask = MakeVoltageMask();
    CurrentMask = MakeCurrentMask();
    DecimalSeparatorText = MakeDecimalSeparatorText();

    if (Setting(SettingBackLight) == "true") {
        BackLightBtn->Tag = 1;
        BackLightBtn->LoadGlyph("BMP\\BLON.bmp");
    } else {
        BackLightBtn->Tag = 0;
        BackLightBtn->LoadGlyph("BMP\\BLOFF.bmp");
    }
    Skin->LoadPicture("BMP\\Skin.bmp");
    // A cell that does not convert says so once and takes its default; the rest still runs.
    const int top = SettingAsInt(SettingMainTop);
    const int left = SettingAsInt(SettingMainLeft);
    // A position no monitor shows any more (one since unplugged) would leave the borderless
    // window out of reach: it goes back to its designed place on the primary monitor.
    const TPoint place = PlaceOnMonitors({left, top, left + Width(), top + Height()}, MonitorRects(),
                                         {StrToInt(SettingDefault(SettingMainLeft)), StrToInt(SettingDefault(SettingMainTop))});
    SetTop(place.Y);
    SetLeft(place.X);
    SetAlphaBlend(SettingAsBool(SettingTransparent));
    SetAlphaBlendValue(StoredOpacity());
    LoadGlyphSet();
}

void TForm1::StorePositionsAndSave()
{
    CloseSerialPort();
    EndOwnFeatures();
    Setting(SettingMainTop) = IntToStr(Top());
    Setting(SettingMainLeft) = IntToStr(Left());
    Setting(SettingGraphTop) = IntToStr(GraphFrm->Top());
    Setting(SettingGraphLeft) = IntToStr(GraphFrm->Left());
    SaveSettingsFile();
}

void TForm1::ExitBtnClick(TObject*)
{
    // The program ends even when the settings cannot be saved; the error box says why first.
    try {
        StorePositionsAndSave();
    } catch (const Exception& e) {
        Application->ShowException(e);
    }
    Application->Terminate();
}

void TForm1::EndOnSignal(const std::string& signalName)
{
    if (Application->Terminated()) return;
    std::fprintf(stderr, "kestrov: %s received: ending as Exit does%s.\n", signalName.c_str(),
                 Recording() ? ", the recording's last rows written" : "");
    Application->SetErrorBox([](const std::string& message, const std::string&) {
        std::fprintf(stderr, "kestrov: %s\n", message.c_str());
    });
    ExitBtnClick(this);
}

void TForm1::FormClose(TObject*, TCloseAction&)
{
    // Ending the loop closes the windows still open: the exit button has saved already.
    if (!Application->Terminated()) StorePositionsAndSave();
}

void TForm1::ConfigBtnClick(TObject*) { Config->ShowModal(); }
void TForm1::AboutBtnClick(TObject*) { AboutFrm->ShowModal(); }

void TForm1::SpeedButton1Click(TObject*)
{
    GraphFrm->Show();
    GraphFrm->BringToFront();
}

void TForm1::SkinMouseDown(TObject*, TMouseButton Button, TShiftState, int X, int Y)
{
    if (Button == mbRight) return;  // the right button opens the menu

    DragGrab = {X, Y};
    Dragging = true;
    SetAlphaBlend(true);
    SetAlphaBlendValue(182);
}

void TForm1::SkinMouseMove(TObject*, TShiftState, int X, int Y)
{
    if (!Dragging) return;
    SetLeft(Left() + X - DragGrab.X);
    SetTop(Top() + Y - DragGrab.Y);
}

void TForm1::SkinMouseUp(TObject*, TMouseButton Button, TShiftState, int, int)
{
    if (Button == mbRight) return;
    Dragging = false;
    SetAlphaBlend(SettingAsBool(SettingTransparent));
    SetAlphaBlendValue(StoredOpacity());
}
