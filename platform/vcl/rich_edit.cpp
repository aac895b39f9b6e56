#include "platform/vcl/rich_edit.h"

#include <QTextEdit>

#include "platform/rtl/textfile.h"
#include "platform/vcl/internal/qt_convert.h"
#include "platform/vcl/internal/qt_widgets.h"

void TStrings::SaveToFile(const std::string& name) const { WriteTextLines(name, Items); }

class RichEditWidget : public QTextEdit {
public:
    RichEditWidget(TRichEdit* o, QWidget* parent) : QTextEdit(parent), owner(o) {}
    TRichEdit* owner;
    // Set once the box has taken over from its stand-in: a box made on a shown window is shown
    // before its owner has given it its state.
    bool ownerReady = false;

protected:
    void showEvent(QShowEvent* event) override
    {
        if (ownerReady) owner->SettleContent();
        QTextEdit::showEvent(event);
    }
};

// Holds the box's place (bounds, visibility, stacking, font, hint) until the box is needed.
class RichEditStandIn : public QWidget {
public:
    RichEditStandIn(const TRichEdit* o, QWidget* parent) : QWidget(parent), owner(o) {}
    const TRichEdit* owner;
};

namespace {

void ApplyTextColour(QTextEdit* edit, TColor colour)
{
    QPalette pal = edit->palette();
    pal.setColor(QPalette::Text, ToQColor(colour));
    edit->setPalette(pal);
}

void ApplyScrollBars(QTextEdit* edit, bool both)
{
    const auto policy = both ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded;
    edit->setHorizontalScrollBarPolicy(policy);
    edit->setVerticalScrollBarPolicy(policy);
    // Lines wrapped at the box's width would leave the horizontal bar little to scroll, so
    // wrapping goes off when both bars are on.
    edit->setLineWrapMode(both ? QTextEdit::NoWrap : QTextEdit::WidgetWidth);
}

}  // namespace

void MakeShownRichEditsReal(QWidget* window)
{
    const QObjectList children = window->children();
    for (QObject* child : children) {
        auto* standIn = dynamic_cast<RichEditStandIn*>(child);
        // isHidden and not isVisible: a box in a window that is not shown yet is invisible without
        // being hidden, and it will appear with the window.
        if (standIn && !standIn->isHidden()) standIn->owner->SettleContent();
    }
}

TRichEdit::TRichEdit(TComponent* owner) : TControl(owner, new RichEditStandIn(this, ClientOf(owner)))
{
    // On a window already on the screen, the box is needed now.
    if (widget_->isVisible()) SettleContent();
}

void TRichEdit::MakeReal() const
{
    if (real_) return;
    // Set before the work starts, because setVisible below can run showEvent, which comes back
    // here through SettleContent and must find nothing left to do.
    real_ = true;
    QWidget* standIn = widget_;
    auto* edit = new RichEditWidget(const_cast<TRichEdit*>(this), standIn->parentWidget());
    edit->setAcceptRichText(false);
    edit->setGeometry(standIn->geometry());
    edit->setFont(standIn->font());
    edit->setToolTip(standIn->toolTip());
    edit->setEnabled(standIn->isEnabled());
    if (standIn->testAttribute(Qt::WA_SetCursor)) edit->setCursor(standIn->cursor());
    edit->setReadOnly(readOnly_);
    ApplyScrollBars(edit, scrollBars_);
    if (textColourSet_) ApplyTextColour(edit, font_.Color);
    edit->stackUnder(standIn);
    const bool shown = !standIn->isHidden();
    const_cast<TRichEdit*>(this)->widget_ = edit;
    delete standIn;
    // Must follow the change of widget_ and precede setVisible: the show event then settles the
    // font and lines on the new box.
    edit->ownerReady = true;
    edit->setVisible(shown);
}

void TRichEdit::SetVisible(bool visible)
{
    if (visible) MakeReal();
    TControl::SetVisible(visible);
}

void TRichEdit::LinesChanged()
{
    // Lines() hands out the list itself, so a change to it goes unnoticed until this call. Several
    // calls on a hidden box cost one layout.
    linesDue_ = true;
    if (widget_->isVisible()) SettleContent();
}

// The box first, then the font, then the lines: the order in which the program sets them.
void TRichEdit::SettleContent() const
{
    MakeReal();
    auto* edit = static_cast<QTextEdit*>(widget_);
    if (fontDue_) {
        fontDue_ = false;
        edit->setFont(ToQFont(font_));
    }
    if (linesDue_) {
        linesDue_ = false;
        QStringList lines;
        for (const auto& line : lines_.Items) lines << ToQString(line);
        // Replaces the whole text, with breaks only between lines: {"a", "b"} becomes "a\nb", and
        // no lines empty the box.
        edit->setPlainText(lines.join(QLatin1Char('\n')));
    }
}

void TRichEdit::SetReadOnly(bool readOnly)
{
    readOnly_ = readOnly;
    if (real_) static_cast<QTextEdit*>(widget_)->setReadOnly(readOnly);
}

void TRichEdit::SetScrollBars(bool both)
{
    scrollBars_ = both;
    if (real_) ApplyScrollBars(static_cast<QTextEdit*>(widget_), both);
}

void TRichEdit::SetFont(const TFont& font)
{
    font_ = font;
    fontDue_ = true;
    // A QFont carries no colour, so the colour travels by the palette: at once on a real box,
    // otherwise in MakeReal. Without this mark the box keeps its default text colour.
    textColourSet_ = true;
    if (real_) ApplyTextColour(static_cast<QTextEdit*>(widget_), font.Color);
    if (widget_->isVisible()) SettleContent();
}

std::string TRichEdit::Text() const { return FromQString(static_cast<QTextEdit*>(Handle())->toPlainText()); }
