#pragma once
// A text box and its lines. UI thread only.
#include <string>
#include <vector>

#include "platform/vcl/controls.h"

// The lines of a text box; a hidden one serves as a store of default lines.
class TStrings {
public:
    std::vector<std::string> Items;
    int Count() const { return static_cast<int>(Items.size()); }
    void Add(const std::string& line) { Items.push_back(line); }
    void Clear() { Items.clear(); }
    // Writes every line with CR LF. Throws EFCreateError.
    void SaveToFile(const std::string& name) const;
};

class TRichEdit : public TControl {
public:
    explicit TRichEdit(TComponent* owner);
    TStrings& Lines() { return lines_; }
    // Shows the lines after they were changed.
    void LinesChanged();
    void SetReadOnly(bool readOnly);
    void SetScrollBars(bool both);
    void SetFont(const TFont& font) override;
    std::string Text() const;
    // Prints the whole text as one job of that title on the printer chosen in the print dialog
    // (platform/vcl/printing.cpp). Throws Exception "Printing failed: ..." naming what failed.
    void Print(const std::string& title);

    void SetVisible(bool visible) override;

protected:
    // On a box not on the screen yet (the windows made at start-up are hidden), the text box
    // itself, its font and its lines wait until it is shown or its text or widget is reached: a
    // text box lays out its document as it is made, which loads a font, and a hidden window's
    // boxes and fonts can wait. Until then a plain widget stands in, with the same bounds.
    void SettleContent() const override;

private:
    friend class RichEditWidget;
    friend void MakeShownRichEditsReal(QWidget* window);
    // Replaces the stand-in by the text box, which takes over its place and state.
    void MakeReal() const;
    TStrings lines_;
    mutable bool real_ = false;
    bool readOnly_ = false;
    bool scrollBars_ = false;
    bool textColourSet_ = false;
    mutable bool fontDue_ = false;
    mutable bool linesDue_ = false;
};
