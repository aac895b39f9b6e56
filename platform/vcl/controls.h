#pragma once
// The base of the controls placed on forms: bounds, visibility, hint, cursor, font and click,
// over one Qt widget. UI thread only.
#include <string>

#include "platform/vcl/component.h"
#include "platform/vcl/graphics.h"
#include "platform/vcl/types.h"

class QWidget;
class TForm;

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
    virtual void SetVisible(bool visible);
    void SetHint(const std::string& hint);
    std::string Hint() const;
    void SetShowHint(bool show);
    void SetCursor(TCursor cursor);
    virtual void SetFont(const TFont& font);
    const TFont& Font() const { return font_; }
    TForm* ParentForm() const { return form_; }
    // The widget, brought up to date first (see SettleContent).
    QWidget* Handle() const
    {
        SettleContent();
        return widget_;
    }
    // Simulates a click, as the user's would (tests).
    virtual void Click();

    TNotifyEvent OnClick;

protected:
    // The owner must be a form; the widget becomes its child.
    TControl(TComponent* owner, QWidget* widget);
    // A control that sizes itself to its content (a label) may measure it late: it settles
    // before its size is read, and bounds set meanwhile replace the late measure.
    virtual void SettleSize() const {}
    virtual void DropPendingSize() {}
    // Likewise a control may apply its content late (a rich edit's text and font): it settles
    // before anyone reaches its widget.
    virtual void SettleContent() const {}
    QWidget* widget_;
    TForm* form_;
    TFont font_;
    std::string hint_;
};
