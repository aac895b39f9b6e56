#include "platform/vcl/controls.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTextEdit>
#include <QTimer>

#include <algorithm>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/textfile.h"
#include "platform/vcl/dispatch.h"
#include "platform/vcl/internal/qt_convert.h"
#include "platform/vcl/internal/qt_widgets.h"

// ---- TComponent -----------------------------------------------------------------------------

TComponent::TComponent(TComponent* owner) : owner_(owner)
{
    if (owner_) owner_->components_.push_back(this);
}

TComponent::~TComponent()
{
    DestroyComponents();
    if (owner_) {
        auto& list = owner_->components_;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
}

void TComponent::DestroyComponents()
{
    // Newest first, so a control never outlives what it was placed on.
    while (!components_.empty()) {
        TComponent* last = components_.back();
        components_.pop_back();
        last->owner_ = nullptr;
        delete last;
    }
}

// ---- helpers ---------------------------------------------------------------------------------

QFont ToQFont(const TFont& font)
{
    QFont f;
    // The designed face is a Windows bitmap font; Liberation Sans has the metrics of the face
    // Windows itself puts in its place, so the designed positions hold.
    if (font.Name == "MS Sans Serif") f.setFamilies({"Liberation Sans", "Arial", "DejaVu Sans"});
    else f.setFamily(ToQString(font.Name));
    f.setPixelSize(std::max(1, std::abs(font.Height)));
    f.setBold(font.Bold);
    return f;
}

QWidget* ClientOf(TComponent* owner)
{
    auto* form = dynamic_cast<TForm*>(owner);
    return form ? form->Client() : nullptr;
}

// ---- TControl --------------------------------------------------------------------------------

TControl::TControl(TComponent* owner, QWidget* widget)
    : TComponent(owner), widget_(widget), form_(dynamic_cast<TForm*>(owner))
{
    if (form_) font_ = form_->Font();
    widget_->setFont(ToQFont(font_));
    widget_->show();
}

TControl::~TControl() { delete widget_; }

void TControl::SetBounds(int left, int top, int width, int height) { widget_->setGeometry(left, top, width, height); }
int TControl::Left() const { return widget_->x(); }
int TControl::Top() const { return widget_->y(); }
int TControl::Width() const { return widget_->width(); }
int TControl::Height() const { return widget_->height(); }
void TControl::SetLeft(int left) { widget_->move(left, widget_->y()); }
void TControl::SetTop(int top) { widget_->move(widget_->x(), top); }
bool TControl::Enabled() const { return widget_->isEnabled(); }
void TControl::SetEnabled(bool enabled) { widget_->setEnabled(enabled); }
bool TControl::Visible() const { return !widget_->isHidden(); }
void TControl::SetVisible(bool visible) { widget_->setVisible(visible); }

void TControl::SetHint(const std::string& hint)
{
    hint_ = hint;
    widget_->setToolTip(ToQString(hint));
}

std::string TControl::Hint() const { return hint_; }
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

// ---- TSpeedButton ----------------------------------------------------------------------------

ButtonWidget::ButtonWidget(TSpeedButton* o, QWidget* parent) : QAbstractButton(parent), owner(o)
{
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
        const bool lightFace = form && ToQColor(form->color).lightness() > 128;
        p.setPen(lightFace ? QColor(0, 0, 0, 90) : QColor(255, 255, 255, 60));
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
        const int index = (!isEnabled() && n >= 2) ? 1 : 0;
        picture = glyph->MaskedImage().copy(index * glyphWidth, 0, glyphWidth, glyphHeight);
    }
    const QFontMetrics fm(font());
    const int textWidth = text.isEmpty() ? 0 : fm.horizontalAdvance(text);
    const int gap = (glyphWidth && textWidth) ? 4 : 0;
    const int total = glyphWidth + gap + textWidth;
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

// ---- TImage ----------------------------------------------------------------------------------

ImageWidget::ImageWidget(TImage* o, QWidget* parent) : QWidget(parent), owner(o) { setMouseTracking(true); }

void ImageWidget::paintEvent(QPaintEvent*)
{
    TBitmap* picture = owner->Picture();
    if (picture->Empty()) return;
    QPainter p(this);
    p.drawImage(0, 0, owner->Transparent ? picture->MaskedImage() : picture->Image());
}

namespace {
TMouseButton ToButton(Qt::MouseButton b)
{
    if (b == Qt::RightButton) return mbRight;
    if (b == Qt::MiddleButton) return mbMiddle;
    return mbLeft;
}
}  // namespace

void ImageWidget::mousePressEvent(QMouseEvent* e)
{
    pressed_ = true;
    const QPoint pos = e->position().toPoint();
    Dispatch([&] {
        if (owner->OnMouseDown) owner->OnMouseDown(owner, ToButton(e->button()), 0, pos.x(), pos.y());
    });
}

void ImageWidget::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint pos = e->position().toPoint();
    Dispatch([&] {
        if (owner->OnMouseMove) owner->OnMouseMove(owner, 0, pos.x(), pos.y());
    });
}

void ImageWidget::mouseReleaseEvent(QMouseEvent* e)
{
    const QPoint pos = e->position().toPoint();
    const bool click = pressed_ && rect().contains(pos);
    pressed_ = false;
    Dispatch([&] {
        if (owner->OnMouseUp) owner->OnMouseUp(owner, ToButton(e->button()), 0, pos.x(), pos.y());
    });
    if (click && owner->OnClick) {
        Dispatch([&] { owner->OnClick(owner); });
    }
}

TImage::TImage(TComponent* owner) : TControl(owner, new ImageWidget(this, ClientOf(owner)))
{
    // Pictures lie beneath the form's drawing surface.
    if (form_ && form_->Layer()) widget_->stackUnder(form_->Layer());
}

void TImage::LoadPicture(const std::string& name)
{
    picture_.LoadFromFile(name);
    PictureChanged();
}

void TImage::PictureChanged()
{
    picture_.Transparent = Transparent;
    if (AutoSize && !picture_.Empty()) widget_->resize(picture_.Width(), picture_.Height());
    widget_->update();
    if (form_) form_->UpdateShape();
}

// ---- TLabel ----------------------------------------------------------------------------------

LabelWidget::LabelWidget(TLabel* o, QWidget* parent) : QLabel(parent), owner(o) {}

void LabelWidget::mousePressEvent(QMouseEvent* e)
{
    // A label takes its clicks, so a press on it never reaches what lies beneath.
    e->accept();
}

void LabelWidget::mouseReleaseEvent(QMouseEvent* e)
{
    e->accept();
    if (rect().contains(e->position().toPoint()) && owner->OnClick) {
        Dispatch([this] { owner->OnClick(owner); });
    }
}

TLabel::TLabel(TComponent* owner) : TControl(owner, new LabelWidget(this, ClientOf(owner)))
{
    static_cast<QLabel*>(widget_)->setTextFormat(Qt::PlainText);
}

void TLabel::SetCaption(const std::string& caption)
{
    auto* label = static_cast<QLabel*>(widget_);
    label->setText(ToQString(caption));
    // Labels size themselves to their caption from where they stand, so no caption is cut.
    if (AutoSize) label->resize(label->sizeHint());
}
std::string TLabel::Caption() const { return FromQString(static_cast<QLabel*>(widget_)->text()); }

void TLabel::SetTransparent(bool transparent) { widget_->setAutoFillBackground(!transparent); }

void TLabel::SetFont(const TFont& font)
{
    TControl::SetFont(font);
    QPalette pal = widget_->palette();
    pal.setColor(QPalette::WindowText, ToQColor(font.Color));
    widget_->setPalette(pal);
    if (AutoSize) widget_->resize(widget_->sizeHint());
}

void TLabel::SetColor(TColor color)
{
    QPalette pal = widget_->palette();
    pal.setColor(QPalette::Window, ToQColor(color));
    widget_->setPalette(pal);
    widget_->setAutoFillBackground(true);
}

TStaticText::TStaticText(TComponent* owner) : TLabel(owner) {}

// ---- TStringGrid -----------------------------------------------------------------------------

TStringGrid::TStringGrid(TComponent* owner, int colCount, int rowCount)
    : TComponent(owner), cols_(colCount), rows_(rowCount), cells_(static_cast<std::size_t>(colCount * rowCount))
{
}

std::string& TStringGrid::Cells(int col, int row) { return cells_.at(static_cast<std::size_t>(row * cols_ + col)); }
const std::string& TStringGrid::Cells(int col, int row) const
{
    return cells_.at(static_cast<std::size_t>(row * cols_ + col));
}

// ---- TRichEdit -------------------------------------------------------------------------------

void TStrings::SaveToFile(const std::string& name) const { WriteTextLines(name, Items); }

TRichEdit::TRichEdit(TComponent* owner) : TControl(owner, new QTextEdit(ClientOf(owner)))
{
    auto* edit = static_cast<QTextEdit*>(widget_);
    edit->setAcceptRichText(false);
}

void TRichEdit::LinesChanged()
{
    QStringList lines;
    for (const auto& line : lines_.Items) lines << ToQString(line);
    static_cast<QTextEdit*>(widget_)->setPlainText(lines.join(QLatin1Char('\n')));
}

void TRichEdit::SetReadOnly(bool readOnly) { static_cast<QTextEdit*>(widget_)->setReadOnly(readOnly); }

void TRichEdit::SetScrollBars(bool both)
{
    auto* edit = static_cast<QTextEdit*>(widget_);
    const auto policy = both ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded;
    edit->setHorizontalScrollBarPolicy(policy);
    edit->setVerticalScrollBarPolicy(policy);
    edit->setLineWrapMode(both ? QTextEdit::NoWrap : QTextEdit::WidgetWidth);
}

void TRichEdit::SetFont(const TFont& font)
{
    TControl::SetFont(font);
    auto* edit = static_cast<QTextEdit*>(widget_);
    QPalette pal = edit->palette();
    pal.setColor(QPalette::Text, ToQColor(font.Color));
    edit->setPalette(pal);
}

std::string TRichEdit::Text() const { return FromQString(static_cast<QTextEdit*>(widget_)->toPlainText()); }

// ---- TTimer ----------------------------------------------------------------------------------

TTimer::TTimer(TComponent* owner) : TComponent(owner), timer_(new QTimer)
{
    timer_->setInterval(1000);
    QObject::connect(timer_, &QTimer::timeout, [this] {
        Dispatch([this] {
            if (OnTimer) OnTimer(this);
        });
    });
}

TTimer::~TTimer() { delete timer_; }
void TTimer::SetInterval(int ms) { timer_->setInterval(ms); }
int TTimer::Interval() const { return timer_->interval(); }

void TTimer::SetEnabled(bool enabled)
{
    if (enabled) timer_->start();
    else timer_->stop();
}

bool TTimer::Enabled() const { return timer_->isActive(); }
