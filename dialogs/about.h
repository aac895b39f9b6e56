#pragma once
// The about window: version, terms of use, contact links, and donation instructions that fold
// out and can be printed.
#include "platform/vcl/forms.h"
#include "platform/vcl/image.h"
#include "platform/vcl/label.h"
#include "platform/vcl/rich_edit.h"
#include "platform/vcl/speed_button.h"
#include "platform/vcl/printing.h"

class TAboutFrm : public TForm {
public:
    explicit TAboutFrm(TComponent* owner);

    TImage* Image1;
    TLabel* Label3;
    TLabel* Label1;
    TLabel* Label2;
    TLabel* Label5;             // the e-mail link
    TStaticText* StaticText1;   // the web-site link
    TLabel* Label8;
    TLabel* Label9;
    TSpeedButton* DonateBtn;    // Tag: 0 folded, 1 unfolded
    TSpeedButton* CloseBtn;
    TLabel* Label4;
    TLabel* Label10;
    TRichEdit* RichEdit1;       // the payment instructions
    TSpeedButton* PrintBtn;
    TLabel* Label11;
    TStaticText* StaticText2;   // the donation-page link
    TPrintDialog* PrintDialog1;

    // Outer heights of the window, folded and with the payment instructions shown.
    static constexpr int FoldedHeight = 220;
    static constexpr int UnfoldedHeight = 451;

    void FormShow(TObject* Sender);
    void DonateBtnClick(TObject* Sender);
    void PrintBtnClick(TObject* Sender);
    void Label5Click(TObject* Sender);
    void StaticText1Click(TObject* Sender);
    void StaticText2Click(TObject* Sender);
    void CloseBtnClick(TObject* Sender);
};

extern TAboutFrm* AboutFrm;
