/*
 * Connects the panel's controls with the settings table and the main window. FormCreate loads the
 * controls from the settings, and FormClose writes them back, applies them and saves the file. In
 * between, opacity and transparency act on the main window at once, while port, speed and
 * stay-on-top wait for the close. The handlers use Form1 without checking it, so the main window
 * must exist before any of them runs.
 */
#include "dialogs/unit2.h"

#include <algorithm>
#include <string>
#include <vector>

#include "app/layout.h"
#include "app/settings.h"
#include "app/wmain.h"
#include "platform/rtl/sysutils.h"
#include "serial/port_table.h"

// Starts null, and the constructor does not set it; whoever creates the panel has to.
TConfig* Config = nullptr;

TConfig::TConfig(TComponent* owner) : TForm(owner)
{
    SetCaption("Configuration Panel");
    SetBorderStyle(bsDialog);
    SetBorderIcons(false, false);
    SetClientSize(317, 118);
    SetPosition(poMainFormCenter);

    RadioGroup1 = new TRadioGroup(this);
    RadioGroup1->SetBounds(9, 8, 145, 73);
    RadioGroup1->SetCaption("Port : ");
    RadioGroup1->SetColumns(2);
    RadioGroup1->SetItems({PortNames.begin(), PortNames.end()});
    RadioGroup1->SetItemIndex(0);

    ComboBox1 = new TComboBox(this);
    ComboBox1->SetBounds(9, 84, 145, 21);
    ComboBox1->SetCursor(crHandPoint);
    std::vector<std::string> speeds;
    // The list keeps the order of BaudRates, because the position in it, not the speed, is what
    // the settings store. Reordering the table would change the meaning of a saved choice.
    for (const int baud : BaudRates) speeds.push_back(std::to_string(baud));
    ComboBox1->SetItems(speeds);
    // Stands only until FormCreate puts the stored index in its place.
    ComboBox1->SetItemIndex(6);

    CheckBox1 = new TCheckBox(this);
    CheckBox1->SetBounds(188, 12, 97, 17);
    CheckBox1->SetCaption("Stay On Top");
    CheckBox1->SetCursor(crHandPoint);

    CheckBox2 = new TCheckBox(this);
    CheckBox2->SetBounds(188, 36, 97, 17);
    CheckBox2->SetCaption("Transparent");
    CheckBox2->SetCursor(crHandPoint);

    TrackBar1 = new TTrackBar(this);
    TrackBar1->SetBounds(160, 56, 150, 29);
    TrackBar1->SetCursor(crHandPoint);
    TrackBar1->SetRange(100, 255);
    TrackBar1->SetPosition(100);
    TrackBar1->SetFrequency(10);
    TrackBar1->SetLineSize(0);

    SpeedButton1 = new TSpeedButton(this);
    SpeedButton1->SetBounds(224, 92, 33, 18);
    SpeedButton1->SetCaption("OK");
    SpeedButton1->SetCursor(crHandPoint);

    OnCreate = Handler(this, &TConfig::FormCreate);
    OnClose = Handler(this, &TConfig::FormClose);
    CheckBox2->OnClick = Handler(this, &TConfig::CheckBox2Click);
    TrackBar1->OnChange = Handler(this, &TConfig::TrackBar1Change);
    SpeedButton1->OnClick = Handler(this, &TConfig::SpeedButton1Click);
}

void TConfig::FormCreate(TObject*)
{
    // With four ports a stored 9 becomes 3, the last one. -1 is let through because it means no
    // port chosen, and FormClose can store it.
    RadioGroup1->SetItemIndex(std::clamp(SettingAsInt(SettingPort), -1, static_cast<int>(PortNames.size()) - 1));
    // An index past the list leaves no speed chosen.
    ComboBox1->SetItemIndex(SettingAsInt(SettingSpeed));
    // Exact comparison, unlike the main window's: "True" leaves the box clear.
    CheckBox2->SetChecked(Setting(SettingTransparent) == "true");
    // The slider shows the opacity the main window has now, not the stored one.
    TrackBar1->SetPosition(std::clamp(Form1->AlphaBlendValue(), 100, 255));
    // Any text other than exactly "fsStayOnTop" leaves the box clear and gives the normal style.
    CheckBox1->SetChecked(Setting(SettingFormStyle) == "fsStayOnTop");
    // Stay-on-top takes effect here at start-up, not in the main window's creation.
    Form1->SetFormStyle(CheckBox1->Checked() ? fsStayOnTop : fsNormal);
}

// There is no cancel: whichever way the panel closes, what the controls show becomes the setting.
// Since the slider starts at 100, a main window with an opacity of 60 comes out at 100 after a
// close, even if nobody touched the slider.
void TConfig::FormClose(TObject*, TCloseAction&)
{
    Setting(SettingPort) = IntToStr(RadioGroup1->ItemIndex());
    Setting(SettingSpeed) = IntToStr(ComboBox1->ItemIndex());
    const bool transparent = CheckBox2->Checked();
    Setting(SettingTransparent) = transparent ? "true" : "false";
    Form1->SetAlphaBlend(transparent);
    Setting(SettingAlpha) = IntToStr(TrackBar1->Position());
    Form1->SetAlphaBlendValue(TrackBar1->Position());
    const bool onTop = CheckBox1->Checked();
    Form1->SetFormStyle(onTop ? fsStayOnTop : fsNormal);
    Setting(SettingFormStyle) = onTop ? "fsStayOnTop" : "fsNormal";
    // Comes last so that the file gets all five values set above.
    SaveSettingsFile();
}

// A preview only: the setting itself is not written until FormClose, and the same holds for the
// slider below.
void TConfig::CheckBox2Click(TObject*) { Form1->SetAlphaBlend(CheckBox2->Checked()); }
void TConfig::TrackBar1Change(TObject*) { Form1->SetAlphaBlendValue(TrackBar1->Position()); }
void TConfig::SpeedButton1Click(TObject*) { Close(); }
