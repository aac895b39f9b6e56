#pragma once
// The main window: the skin, the buttons, the hidden settings table and the display timer.
#include <array>
#include <memory>

#include "display/glyph_set.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/image.h"
#include "platform/vcl/label.h"
#include "platform/vcl/rich_edit.h"
#include "platform/vcl/speed_button.h"
#include "platform/vcl/string_grid.h"
#include "platform/vcl/timer.h"

class TForm1 : public TForm {
public:
    explicit TForm1(TComponent* owner);
    ~TForm1() override;

    TSpeedButton* ExitBtn;
    TSpeedButton* ConnectBtn;
    TSpeedButton* DisconnectBtn;
    TSpeedButton* ConfigBtn;
    TSpeedButton* BackLightBtn;
    TStringGrid* StringGrid1;
    TRichEdit* RichEdit1;
    TTimer* Timer1;
    TLabel* Label1;
    TLabel* Label2;
    TSpeedButton* SpeedButton1;
    TImage* AboutBtn;
    TImage* Skin;

    // The glyph set, created by LoadGlyphSet and owned here for the whole run.
    std::array<std::unique_ptr<TBitmap>, GlyphCount> Glyphs;

    void FormCreate(TObject* Sender);
    void FormClose(TObject* Sender, TCloseAction& Action);
    void ExitBtnClick(TObject* Sender);
    void ConfigBtnClick(TObject* Sender);
    void AboutBtnClick(TObject* Sender);
    void SpeedButton1Click(TObject* Sender);
    void SkinMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
    void SkinMouseMove(TObject* Sender, TShiftState Shift, int X, int Y);
    void SkinMouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);

    // Defined with the features they serve.
    void ConnectBtnClick(TObject* Sender);     // serial/connection.cpp
    void DisconnectBtnClick(TObject* Sender);  // serial/connection.cpp
    void Timer1Timer(TObject* Sender);         // display/refresh.cpp
    void BackLightBtnClick(TObject* Sender);   // display/refresh.cpp

private:
    // Stores the four window positions and saves the settings file (exit and close).
    void StorePositionsAndSave();
};

extern TForm1* Form1;

// The drag state of the main window's skin.
extern bool Dragging;
extern TPoint DragGrab;
