/*
 * Builds the window once, at fixed coordinates, and then answers its clicks. Folding changes only
 * the window's height: the payment text and its print button are created with the rest and lie in
 * the lower part that the folded height cuts off. DonateBtn's Tag holds the fold state, which the
 * show and donate handlers keep in step with the height. The payment lines go into RichEdit1
 * during construction and are printed from there, while the link handlers pass the maker's
 * addresses to ShellOpen.
 */
#include "dialogs/about.h"

#include <string>

#include "app/layout.h"
#include "dialogs/maker.h"
#include "platform/rtl/exceptions.h"

TAboutFrm* AboutFrm = nullptr;

namespace {

TFont FontOf(const TForm* form, TColor color, bool bold, int height = -11)
{
    // A copy, so the changes below leave the form's own font alone while all its other properties
    // carry over.
    TFont font = form->Font();
    font.Color = color;
    font.Bold = bold;
    font.Height = height;
    return font;
}

// A template because plain texts are TLabel and some links are TStaticText; the caller gets the
// concrete type back. The form is passed as owner, and nothing here deletes the control.
template <typename Text>
Text* MakeText(TForm* form, int left, int top, int width, int height, const std::string& caption, const TFont& font)
{
    auto* text = new Text(form);
    text->SetBounds(left, top, width, height);
    text->SetFont(font);
    text->SetCaption(caption);
    return text;
}

// Returns the pointer it was given, so it can wrap a MakeText call inside an assignment. It sets
// only the cursor; the click handler is attached at the end of the constructor.
template <typename Text>
Text* MakeLink(Text* link)
{
    link->SetCursor(crHandPoint);
    return link;
}

// A label, the spaces that line its value up with the others in the box's bold font, the value.
std::string PaymentLine(const std::string& label, std::size_t spaces, const char* value)
{
    // The value must not be null, since it is appended as a C string.
    return label + std::string(spaces, ' ') + value;
}

}  // namespace

TAboutFrm::TAboutFrm(TComponent* owner) : TForm(owner)
{
    SetCaption("About Kestrov Pellin");
    SetBorderIcons(true, false);
    SetClientSize(439, 417);
    SetPosition(poMainFormCenter);
    SetIcon("BMP\\Icon.bmp");

    Image1 = new TImage(this);
    Image1->SetBounds(248, 12, 150, 33);
    // Set before the picture is loaded, so that the control can take its size from the picture
    // instead of the bounds above.
    Image1->AutoSize = true;
    LoadLayoutPicture([this] { Image1->LoadPicture("BMP\\Logo.bmp"); });

    Label3 = MakeText<TLabel>(this, 60, 24, 92, 20, "Version 1.3", FontOf(this, clBlack, true, -16));
    Label1 = MakeText<TLabel>(this, 80, 56, 276, 13, "", FontOf(this, clRed, true));
    Label2 = MakeText<TLabel>(this, 96, 72, 244, 13, "", FontOf(this, clRed, false, -12));
    Label5 = MakeLink(MakeText<TLabel>(this, 56, 92, 113, 13, MakerEmail, FontOf(this, clBlue, true)));
    Label5->SetTransparent(true);
    StaticText1 = MakeLink(MakeText<TStaticText>(this, 208, 92, 169, 17, MakerWebSite, FontOf(this, clBlue, true)));
    Label8 = MakeText<TLabel>(this, 20, 120, 245, 13, "If you like so much this project, then please donate…",
                              FontOf(this, clBlack, false));
    Label9 = MakeText<TLabel>(this, 40, 136, 154, 13, "Click for instructions…           --->  ",
                              FontOf(this, clBlack, false));

    DonateBtn = MakeButton(this, 196, 135, 53, 17, "Open Donate Instructions...");
    DonateBtn->SetFont(FontOf(this, clGreen, true));
    // The ampersand marks D as the shortcut letter, as usual in VCL captions.
    DonateBtn->SetCaption("&Donate");

    CloseBtn = MakeButton(this, 364, 140, 41, 22, "Close About");
    LoadLayoutPicture([this] { CloseBtn->LoadGlyph("BMP\\Close.bmp"); });

    Label4 = MakeText<TLabel>(this, 100, 156, 225, 13, "(c) Pellin. All rights reserved.",
                              FontOf(this, clBlack, true));
    Label10 = MakeText<TLabel>(this, 156, 168, 107, 13, "Free for personal use.", FontOf(this, clBlack, true));

    RichEdit1 = new TRichEdit(this);
    RichEdit1->SetBounds(8, 196, 373, 177);
    RichEdit1->SetReadOnly(true);
    RichEdit1->SetScrollBars(true);
    RichEdit1->SetFont(FontOf(this, clBlack, true, -12));
    // Each item is spelled out as a std::string because a braced list in a range-for needs one
    // common type. The space counts are fitted to the drawn width, not to the number of
    // characters: the name starts after 5 + 17 = 22 characters, the bank address after 13 + 4 =
    // 17. Another font or label needs new counts.
    for (const std::string& line : {std::string("Payment Instructions"), std::string(),
                                    PaymentLine("Name:", 17, PayeeName), PaymentLine("Address:", 13, PayeeAddress),
                                    PaymentLine("Bank:", 18, PayeeBank),
                                    PaymentLine("Bank Address:", 4, PayeeBankAddress),
                                    PaymentLine("Country:", 13, PayeeCountry),
                                    PaymentLine("Account:", 13, PayeeAccount),
                                    PaymentLine("Swift Code:", 9, PayeeSwiftCode), std::string(" "),
                                    std::string("          Thank You.")}) {
        RichEdit1->Lines().Add(line);
    }
    // The loop adds straight to the list, so the control is told once, after the last line.
    RichEdit1->LinesChanged();

    PrintBtn = MakeButton(this, 392, 320, 37, 22, "Print Payment Instructions...");
    LoadLayoutPicture([this] { PrintBtn->LoadGlyph("BMP\\Print.bmp"); });

    Label11 = MakeText<TLabel>(this, 100, 380, 236, 13, "Or you can donate via PayPal or AlertPay",
                               FontOf(this, clGreen, true));
    StaticText2 =
        MakeLink(MakeText<TStaticText>(this, 76, 396, 286, 17, MakerDonationPage, FontOf(this, clBlue, true)));

    PrintDialog1 = new TPrintDialog(this);

    // Folded from the start, so the first showing is centred on the window the user sees.
    SetHeight(FoldedHeight);

    // Handlers are attached last, when every control they touch exists.
    OnShow = Handler(this, &TAboutFrm::FormShow);
    DonateBtn->OnClick = Handler(this, &TAboutFrm::DonateBtnClick);
    PrintBtn->OnClick = Handler(this, &TAboutFrm::PrintBtnClick);
    Label5->OnClick = Handler(this, &TAboutFrm::Label5Click);
    StaticText1->OnClick = Handler(this, &TAboutFrm::StaticText1Click);
    StaticText2->OnClick = Handler(this, &TAboutFrm::StaticText2Click);
    CloseBtn->OnClick = Handler(this, &TAboutFrm::CloseBtnClick);
}

void TAboutFrm::FormShow(TObject*)
{
    // Tag and height are reset together, so a window closed unfolded opens folded again. Resetting
    // only one would make the next click on Donate appear to do nothing.
    DonateBtn->Tag = 0;
    SetHeight(FoldedHeight);
}

void TAboutFrm::DonateBtnClick(TObject*)
{
    // Any Tag but 1 counts as folded: from 0 the click sets Tag 1 and height 451, from 1 it sets
    // Tag 0 and height 220.
    const bool unfold = DonateBtn->Tag != 1;
    DonateBtn->Tag = unfold ? 1 : 0;
    SetHeight(unfold ? UnfoldedHeight : FoldedHeight);
}

void TAboutFrm::PrintBtnClick(TObject*)
{
    // Nothing is printed when the print dialog returns false. The window's caption is passed along
    // with the job.
    if (PrintDialog1->Execute()) RichEdit1->Print(Caption());
}

// The mailto: prefix makes the address a URI that the desktop can give to a mail program; the
// other two links are passed as they stand.
void TAboutFrm::Label5Click(TObject*) { ShellOpen(std::string("mailto:") + MakerEmail); }
void TAboutFrm::StaticText1Click(TObject*) { ShellOpen(MakerWebSite); }
void TAboutFrm::StaticText2Click(TObject*) { ShellOpen(MakerDonationPage); }
void TAboutFrm::CloseBtnClick(TObject*) { Close(); }
