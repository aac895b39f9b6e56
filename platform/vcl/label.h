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
    bool AutoSize = true;
};

// A text with a sunken frame option; the program uses it for links.
class TStaticText : public TLabel {
public:
    explicit TStaticText(TComponent* owner);
};
