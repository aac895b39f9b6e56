#pragma once
// The flat picture button. UI thread only.
#include <string>

#include "platform/vcl/controls.h"

// A flat button showing a picture of one or more glyphs side by side (normal, disabled) and
// an optional caption. A disabled button lets presses through to what lies beneath it.
class TSpeedButton : public TControl {
public:
    explicit TSpeedButton(TComponent* owner);
    TBitmap* Glyph() { return &glyph_; }
    void LoadGlyph(const std::string& name);  // throws EFOpenError
    void GlyphChanged();
    void SetNumGlyphs(int count);
    int NumGlyphs() const { return numGlyphs_; }
    void SetCaption(const std::string& caption);  // "&Donate": the letter after & is the Alt accelerator
    const std::string& Caption() const { return caption_; }
    void SetEnabled(bool enabled) override;
    void SetFont(const TFont& font) override;

private:
    TBitmap glyph_;
    int numGlyphs_ = 1;
    std::string caption_;
};
