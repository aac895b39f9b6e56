/*
 * Passes a control's properties on to its one Qt widget, which the control owns and deletes, and
 * keeps its own copy of the font and the hint text. Size goes through SettleSize and
 * DropPendingSize, so a derived class can put off measuring itself; position is read and moved
 * without them.
 */
#include "platform/vcl/controls.h"

#include <QWidget>

#include "platform/vcl/dispatch.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/internal/qt_convert.h"
#include "platform/vcl/internal/qt_widgets.h"

QWidget* ClientOf(TComponent* owner)
{
    auto* form = dynamic_cast<TForm*>(owner);
    return form ? form->Client() : nullptr;
}

TControl::TControl(TComponent* owner, QWidget* widget)
    : TComponent(owner), widget_(widget), form_(dynamic_cast<TForm*>(owner))
{
    if (form_) font_ = form_->Font();
    // Set on the widget directly: during construction a virtual SetFont call would not reach a
    // derived class's override.
    widget_->setFont(ToQFont(font_));
    widget_->show();
}

TControl::~TControl() { delete widget_; }

void TControl::SetBounds(int left, int top, int width, int height)
{
    // Without this, a measure put off earlier could later replace the size set here.
    DropPendingSize();
    widget_->setGeometry(left, top, width, height);
}
int TControl::Left() const { return widget_->x(); }
int TControl::Top() const { return widget_->y(); }
int TControl::Width() const
{
    SettleSize();
    return widget_->width();
}

int TControl::Height() const
{
    SettleSize();
    return widget_->height();
}
void TControl::SetLeft(int left) { widget_->move(left, widget_->y()); }
void TControl::SetTop(int top) { widget_->move(widget_->x(), top); }
bool TControl::Enabled() const { return widget_->isEnabled(); }
void TControl::SetEnabled(bool enabled) { widget_->setEnabled(enabled); }
// Tells the control's own setting: isVisible would also give false while the form itself is not
// shown.
bool TControl::Visible() const { return !widget_->isHidden(); }
void TControl::SetVisible(bool visible) { widget_->setVisible(visible); }

void TControl::SetHint(const std::string& hint)
{
    hint_ = hint;
    widget_->setToolTip(ToQString(hint));
}

std::string TControl::Hint() const { return hint_; }
// hint_ is left alone, so showing hints again brings the same text back.
void TControl::SetShowHint(bool show) { widget_->setToolTip(show ? ToQString(hint_) : QString()); }

void TControl::SetCursor(TCursor cursor)
{
    widget_->setCursor(cursor == crHandPoint ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void TControl::SetFont(const TFont& font)
{
    font_ = font;
    widget_->setFont(ToQFont(font));
}

void TControl::Click()
{
    if (!Enabled()) return;
    Dispatch([this] {
        if (OnClick) OnClick(this);
    });
}
