#pragma once
// Helpers for building the windows' designed layouts in their constructors.
#include "platform/rtl/exceptions.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/label.h"
#include "platform/vcl/speed_button.h"

// A flat button with the hand cursor; with a hint, the hint is shown.
inline TSpeedButton* MakeButton(TForm* form, int left, int top, int width, int height, const char* hint = nullptr)
{
    auto* button = new TSpeedButton(form);
    button->SetBounds(left, top, width, height);
    button->SetCursor(crHandPoint);
    if (hint) {
        button->SetHint(hint);
        button->SetShowHint(true);
    }
    return button;
}

// One of our own marks on the main window's dark panel, in the free spot between the Config and
// Graph buttons (REC, ALM, MQTT): bold, see-through, its hint shown on hover, hidden until its
// feature shows it.
inline TLabel* MakePanelMark(TForm* form, int top, const char* caption, TColor color)
{
    auto* mark = new TLabel(form);
    mark->SetBounds(168, top, 34, 14);
    TFont font = form->Font();
    font.Color = color;
    font.Bold = true;
    mark->SetFont(font);
    mark->SetTransparent(true);
    mark->SetCaption(caption);
    mark->SetShowHint(true);
    mark->SetVisible(false);
    return mark;
}

// One of a window's handlers as the event of a control: Button->OnClick = Handler(this, &TForm1::ButtonClick).
template <typename Form, typename... Args>
auto Handler(Form* form, void (Form::*method)(Args...))
{
    return [form, method](Args... args) { (form->*method)(args...); };
}

// Loads one of the layout's pictures. A missing one leaves its control bare; the pictures that
// windows load at creation report what is missing instead.
template <typename Load>
void LoadLayoutPicture(Load load)
{
    try {
        load();
    } catch (const Exception&) {
    }
}
