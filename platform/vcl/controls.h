#pragma once
// Components and controls: the owner tree, and the few controls the program's windows use.
// UI thread only.
#include <memory>
#include <string>
#include <vector>

#include "platform/vcl/graphics.h"
#include "platform/vcl/types.h"

class QWidget;
class QTimer;
class TForm;

// Owns the components created with it as owner and destroys them with itself.
class TComponent : public TObject {
public:
    explicit TComponent(TComponent* owner);
    ~TComponent() override;
    TComponent* Owner() const { return owner_; }
    int Tag = 0;

protected:
    void DestroyComponents();

private:
    TComponent* owner_;
    std::vector<TComponent*> components_;
};

struct TFont {
    std::string Name = "MS Sans Serif";
    int Height = -11;  // negative: pixels
    TColor Color = clBlack;
    bool Bold = false;
};

// A control placed on a form, backed by one Qt widget.
class TControl : public TComponent {
public:
    ~TControl() override;
    void SetBounds(int left, int top, int width, int height);
    int Left() const;
    int Top() const;
    int Width() const;
    int Height() const;
    void SetLeft(int left);
    void SetTop(int top);
    bool Enabled() const;
    virtual void SetEnabled(bool enabled);
    bool Visible() const;
    void SetVisible(bool visible);
    void SetHint(const std::string& hint);
    std::string Hint() const;
    void SetShowHint(bool show);
    void SetCursor(TCursor cursor);
    virtual void SetFont(const TFont& font);
    const TFont& Font() const { return font_; }
    TForm* ParentForm() const { return form_; }
    QWidget* Handle() const { return widget_; }
    // Simulates a click, as the user's would (tests).
    virtual void Click();

    TNotifyEvent OnClick;

protected:
    // The owner must be a form; the widget becomes its child.
    TControl(TComponent* owner, QWidget* widget);
    QWidget* widget_;
    TForm* form_;
    TFont font_;
    std::string hint_;
};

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

// A picture with mouse events; it may size itself to its picture.
class TImage : public TControl {
public:
    explicit TImage(TComponent* owner);
    TBitmap* Picture() { return &picture_; }
    void LoadPicture(const std::string& name);  // throws EFOpenError
    void PictureChanged();
    bool AutoSize = false;
    bool Transparent = false;

    TMouseEvent OnMouseDown;
    TMouseMoveEvent OnMouseMove;
    TMouseEvent OnMouseUp;

private:
    TBitmap picture_;
};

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

// A table of texts addressed as (column, row). The program keeps it hidden.
class TStringGrid : public TComponent {
public:
    explicit TStringGrid(TComponent* owner, int colCount = 5, int rowCount = 5);
    int ColCount() const { return cols_; }
    int RowCount() const { return rows_; }
    std::string& Cells(int col, int row);
    const std::string& Cells(int col, int row) const;

private:
    int cols_, rows_;
    std::vector<std::string> cells_;
};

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

private:
    TStrings lines_;
};

// Fires OnTimer every Interval milliseconds on the UI thread while enabled.
class TTimer : public TComponent {
public:
    explicit TTimer(TComponent* owner);
    ~TTimer() override;
    void SetInterval(int ms);
    int Interval() const;
    void SetEnabled(bool enabled);
    bool Enabled() const;
    TNotifyEvent OnTimer;

private:
    QTimer* timer_;
};
