#pragma once
// The configuration panel: serial port and speed, and the main window's stay-on-top style and
// translucency. Its port and speed controls are the live choice the connect command reads.
#include "platform/vcl/forms.h"
#include "platform/vcl/speed_button.h"
#include "platform/vcl/stdctrls.h"

class TConfig : public TForm {
public:
    explicit TConfig(TComponent* owner);

    TRadioGroup* RadioGroup1;  // COM1..COM4 as 0..3
    TComboBox* ComboBox1;      // the nine speeds as 0..8
    TCheckBox* CheckBox1;      // Stay On Top: applied at close
    TCheckBox* CheckBox2;      // Transparent: applied at once
    TTrackBar* TrackBar1;      // opacity 100..255: applied at once
    TSpeedButton* SpeedButton1;

    // Start-up, right after the main window has loaded the settings: settings into the controls,
    // and the stay-on-top style onto the main window.
    void FormCreate(TObject* Sender);
    // Every close: the controls back into the settings table, the main window, and the file.
    void FormClose(TObject* Sender, TCloseAction& Action);
    void CheckBox2Click(TObject* Sender);
    void TrackBar1Change(TObject* Sender);
    void SpeedButton1Click(TObject* Sender);
};

extern TConfig* Config;
