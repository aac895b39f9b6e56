#pragma once
// Text labels. UI thread only.
#include <string>

#include "platform/vcl/controls.h"

// A text label; transparent labels show what lies beneath them.
class TLabel : public TControl {
public:
    explicit TLabel(TComponent* owner);
    void SetCaption(const std::string& caption);
    std::string Caption() const;
    void SetTransparent(bool transparent);
    void SetFont(const TFont& font) override;
    void SetColor(TColor color);
    // Long captions break into lines at spaces (with AutoSize off, within the bounds).
    void SetWordWrap(bool wrap);
    // The height the caption takes, broken into lines at the label's width, in the window's units.
    int WrappedHeight() const;
    // The size follows the caption and the font. On a label not on the screen yet (the windows
    // made at start-up are hidden) the measuring waits until it is shown or its size is read:
    // it lays out the caption, which loads the font, and a hidden window's fonts can wait.
    bool AutoSize = true;

protected:
    void SettleSize() const override;
    void DropPendingSize() override;

private:
    friend class LabelWidget;
    void Fit();
    mutable bool fitDue_ = false;
};

// A text with a sunken frame option; the program uses it for links.
class TStaticText : public TLabel {
public:
    explicit TStaticText(TComponent* owner);
};
