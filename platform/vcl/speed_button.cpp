/*
 * Paints and drives a flat picture button, split between a Qt widget and the control that owns the
 * settings. The widget keeps only the hover flag; at each paint it asks its owner for the glyph,
 * caption and font colour, so the setters store a value and then request a repaint. Clicks go from
 * Qt's clicked signal through Dispatch to OnClick. A picture changed through the pointer from
 * Glyph() needs GlyphChanged afterwards, since nothing here watches the bitmap.
 */
#include "platform/vcl/speed_button.h"

#include <QAbstractButton>
#include <QPainter>

#include <algorithm>

#include "platform/vcl/dispatch.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/internal/qt_convert.h"
#include "platform/vcl/internal/qt_widgets.h"

class ButtonWidget : public QAbstractButton {
public:
    ButtonWidget(TSpeedButton* owner, QWidget* parent);
    TSpeedButton* owner;
    bool hovered = false;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
};

ButtonWidget::ButtonWidget(TSpeedButton* o, QWidget* parent) : QAbstractButton(parent), owner(o)
{
    // A click leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
}

void ButtonWidget::enterEvent(QEnterEvent*)
{
    hovered = true;
    update();
}

void ButtonWidget::leaveEvent(QEvent*)
{
    hovered = false;
    update();
}

void ButtonWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    TBitmap* glyph = owner->Glyph();
    const bool down = isDown();
    if (hovered && isEnabled()) {
        // A flat button shows its edge only under the pointer.
        // The edge shows on dark skins and light dialog faces alike.
        const auto* form = dynamic_cast<const FormWindow*>(window());
        // A window that is not a FormWindow counts as dark. A clBtnFace form has lightness 240 and
        // gets the dark edge.
        const bool lightFace = form && ToQColor(form->color).lightness() > 128;
        p.setPen(lightFace ? QColor(0, 0, 0, 90) : QColor(255, 255, 255, 60));
        // An outline drawn with a pen reaches one pixel past the rectangle's size, so without the
        // -1 the right and bottom edges would fall outside the widget.
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
    const QString text = ToQString(owner->Caption()).remove(QLatin1Char('&'));
    int glyphWidth = 0;
    int glyphHeight = 0;
    QImage picture;
    if (!glyph->Empty()) {
        const int n = std::max(1, owner->NumGlyphs());
        glyphWidth = glyph->Width() / n;
        glyphHeight = glyph->Height();
        // The second glyph is the disabled one: in a picture 60 wide with 2 glyphs, each is 30
        // wide and a disabled button copies from x = 30. With a single glyph the normal picture
        // stays.
        const int index = (!isEnabled() && n >= 2) ? 1 : 0;
        picture = glyph->MaskedImage().copy(index * glyphWidth, 0, glyphWidth, glyphHeight);
    }
    const QFontMetrics fm(font());
    const int textWidth = text.isEmpty() ? 0 : fm.horizontalAdvance(text);
    const int gap = (glyphWidth && textWidth) ? 4 : 0;
    const int total = glyphWidth + gap + textWidth;
    // Glyph, gap and text are centred as one block: at width 100, a glyph of 20 and a text of 36
    // make 60 with the gap, so the block starts at 20, or 21 when pressed.
    int x = (width() - total) / 2 + (down ? 1 : 0);
    const int shift = down ? 1 : 0;
    if (!picture.isNull()) {
        p.drawImage(x, (height() - glyphHeight) / 2 + shift, picture);
        x += glyphWidth + gap;
    }
    if (!text.isEmpty()) {
        p.setFont(font());
        p.setPen(isEnabled() ? ToQColor(owner->Font().Color) : QColor(128, 128, 128));
        // The accelerator's letter is underlined, as the Alt key will press it.
        p.drawText(QRect(x, shift, textWidth + 2, height()), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextShowMnemonic,
                   ToQString(owner->Caption()));
    }
}

// The widget may only store `this` here, because the control's own members are not constructed
// yet.
TSpeedButton::TSpeedButton(TComponent* owner) : TControl(owner, new ButtonWidget(this, ClientOf(owner)))
{
    auto* button = static_cast<ButtonWidget*>(widget_);
    QObject::connect(button, &QAbstractButton::clicked, [this] {
        Dispatch([this] {
            if (OnClick) OnClick(this);
        });
    });
}

void TSpeedButton::LoadGlyph(const std::string& name)
{
    glyph_.LoadFromFile(name);
    glyph_.Transparent = true;
    GlyphChanged();
}

void TSpeedButton::GlyphChanged() { widget_->update(); }

void TSpeedButton::SetNumGlyphs(int count)
{
    numGlyphs_ = std::max(1, count);
    widget_->update();
}

void TSpeedButton::SetCaption(const std::string& caption)
{
    caption_ = caption;
    // QAbstractButton makes the Alt shortcut of an "&" letter itself.
    static_cast<QAbstractButton*>(widget_)->setText(ToQString(caption));
    widget_->update();
}

void TSpeedButton::SetEnabled(bool enabled)
{
    TControl::SetEnabled(enabled);
    // A disabled button lets presses through to the picture beneath it.
    widget_->setAttribute(Qt::WA_TransparentForMouseEvents, !enabled);
    widget_->update();
}

void TSpeedButton::SetFont(const TFont& font)
{
    TControl::SetFont(font);
    widget_->update();
}
