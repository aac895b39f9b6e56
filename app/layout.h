#pragma once
// Helpers for building the windows' designed layouts in their constructors.
#include "platform/rtl/exceptions.h"
#include "platform/vcl/forms.h"

// A flat button with the hand cursor and its hint shown.
inline TSpeedButton* MakeButton(TForm* form, int left, int top, int width, int height, const char* hint)
{
    auto* button = new TSpeedButton(form);
    button->SetBounds(left, top, width, height);
    button->SetCursor(crHandPoint);
    button->SetHint(hint);
    button->SetShowHint(true);
    return button;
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
