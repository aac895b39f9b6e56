#include "platform/vcl/forms.h"

#include <QApplication>
#include <QBitmap>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QEventLoop>
#include <QMessageBox>
#include <QPainter>
#include <QRegion>
#include <QScreen>
#include <QUrl>

#include <algorithm>

#include "platform/rtl/exceptions.h"
#include "platform/vcl/dispatch.h"
#include "platform/vcl/first_paint.h"
#include "platform/vcl/internal/font_warmup.h"
#include "platform/vcl/internal/paint_region.h"
#include "platform/vcl/internal/qt_convert.h"
#include "platform/vcl/internal/qt_widgets.h"

TApplication* Application = nullptr;

namespace {
// The height of a captioned frame (title bar and borders) in the window sizes the program sets.
constexpr int kFrameExtra = 34;
}  // namespace

// ---- FormWindow ------------------------------------------------------------------------------

FormWindow::FormWindow(TForm* f) : QWidget(nullptr), form(f) {}

void FormWindow::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    const QColor fill = ToQColor(color);
    PaintRegionByRect(p, event->region(), [&](const QRect& r) { p.fillRect(r, fill); });
}

void FormWindow::closeEvent(QCloseEvent* event)
{
    if (!form->RunCloseHandler()) {
        event->ignore();
        return;
    }
    event->accept();
    if (Application && Application->MainForm() == form) Application->Terminate();
}

void FormWindow::showEvent(QShowEvent* event)
{
    // Before the window is mapped, so it never shows unshaped or with a stand-in for a text box.
    MakeShownRichEditsReal(this);
    if (form->shapeDue_) form->ApplyShape();
    QWidget::showEvent(event);
    form->RunShowHandler();
}

// ---- CanvasLayer -----------------------------------------------------------------------------

CanvasLayer::CanvasLayer(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

void CanvasLayer::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    PaintRegionByRect(p, event->region(), [&](const QRect& r) { p.drawImage(r, image, r); });
}

// ---- TForm -----------------------------------------------------------------------------------

TForm::TForm(TComponent* owner) : TComponent(owner), window_(new FormWindow(this)), layer_(new CanvasLayer(window_))
{
    window_->setAttribute(Qt::WA_DeleteOnClose, false);
    window_->setFont(ToQFont(font_));
    // The layer stays hidden, and holds no image, until something draws on the canvas: most
    // windows never do, and a start-up need not fill a picture for each of them.
    layer_->hide();
    SetClientSize(320, 240);
    ApplyFlags();
}

TForm::~TForm()
{
    // Controls first: their widgets are children of the window.
    DestroyComponents();
    canvas_.reset();
    delete window_;
}

QWidget* TForm::Handle() const { return window_; }
QWidget* TForm::Client() const { return window_; }

void TForm::SetCaption(const std::string& caption)
{
    caption_ = caption;
    ApplyWindowTitle();
}

std::string TForm::Caption() const { return caption_; }
std::string TForm::WindowTitle() const { return FromQString(window_->windowTitle()); }

void TForm::SetTitleNote(const std::string& note)
{
    titleNote_ = note;
    ApplyWindowTitle();
}

void TForm::ApplyWindowTitle()
{
    const bool main = Application && Application->MainForm() == this && !Application->Title.empty();
    window_->setWindowTitle(ToQString((main ? Application->Title : caption_) + titleNote_));
}

void TForm::SetClientSize(int width, int height)
{
    window_->setFixedSize(width, height);
    layer_->setGeometry(0, 0, width, height);
    if (!layer_->image.isNull()) {
        // What was drawn stays where it was; a larger canvas is see-through in the new part.
        QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.drawImage(0, 0, layer_->image);
        p.end();
        layer_->image = image;
    }
    canvas_.reset();
}

int TForm::ClientWidth() const { return window_->width(); }
int TForm::ClientHeight() const { return window_->height(); }
int TForm::Left() const { return window_->x(); }
int TForm::Top() const { return window_->y(); }

void TForm::SetLeft(int left)
{
    placed_ = true;
    window_->move(left, window_->y());
}

void TForm::SetTop(int top)
{
    placed_ = true;
    window_->move(window_->x(), top);
}

int TForm::Height() const { return window_->height() + (borderStyle_ == bsNone ? 0 : kFrameExtra); }
int TForm::Width() const { return window_->width(); }

void TForm::SetHeight(int height)
{
    const int client = std::max(1, height - (borderStyle_ == bsNone ? 0 : kFrameExtra));
    window_->setFixedSize(window_->width(), client);
}

void TForm::SetBorderStyle(TFormBorderStyle style)
{
    borderStyle_ = style;
    ApplyFlags();
}

void TForm::SetBorderIcons(bool systemMenu, bool minimize)
{
    systemMenu_ = systemMenu;
    minimize_ = minimize;
    ApplyFlags();
}

void TForm::ApplyFlags()
{
    const bool visible = window_->isVisible();
    Qt::WindowFlags flags = Qt::Window;
    if (borderStyle_ == bsNone) {
        flags |= Qt::FramelessWindowHint;
    } else {
        flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
        if (borderStyle_ == bsDialog) flags = (flags & ~Qt::Window) | Qt::Dialog;
        if (systemMenu_) flags |= Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint;
        if (minimize_ && systemMenu_ && borderStyle_ != bsDialog) flags |= Qt::WindowMinimizeButtonHint;
    }
    if (formStyle_ == fsStayOnTop) flags |= Qt::WindowStaysOnTopHint;
    if (flags == window_->windowFlags()) return;
    window_->setWindowFlags(flags);
    if (visible) window_->show();
}

void TForm::SetColor(TColor color)
{
    window_->color = color;
    window_->update();
}

void TForm::SetFont(const TFont& font)
{
    font_ = font;
    window_->setFont(ToQFont(font));
}

void TForm::SetPosition(TPosition position) { position_ = position; }

void TForm::SetIcon(const std::string& bmpName)
{
    TBitmap icon;
    try {
        icon.LoadFromFile(bmpName);
    } catch (const Exception&) {
        return;
    }
    icon.Transparent = true;
    window_->setWindowIcon(QIcon(QPixmap::fromImage(icon.MaskedImage())));
}

void TForm::SetTransparentColor(bool on, TColor key)
{
    keyOn_ = on;
    key_ = key;
    UpdateShape();
}

void TForm::UpdateShape()
{
    if (!keyOn_) {
        shapeDue_ = false;
        window_->clearMask();
        return;
    }
    // A hidden window takes its shape when it is shown: the pictures loaded at start-up then
    // cost one grab of the window, not one each.
    shapeDue_ = true;
    if (window_->isVisible()) ApplyShape();
}

void TForm::ApplyShape()
{
    shapeDue_ = false;
    // The shape comes from the pictures and the background, not from what is drawn on the canvas.
    const bool drawnOn = !layer_->isHidden();
    layer_->hide();
    const QImage shot = window_->grab().toImage().convertToFormat(QImage::Format_RGB32);
    if (drawnOn) layer_->show();
    // The key's pixels are the bitmap's clear ones, which the region leaves out.
    const QRegion region(QBitmap::fromImage(shot.createMaskFromColor(ToQRgb(key_), Qt::MaskInColor)));
    if (!region.isEmpty()) window_->setMask(region);
    else window_->clearMask();
}

void TForm::SetAlphaBlend(bool on)
{
    alphaBlend_ = on;
    window_->setWindowOpacity(alphaBlend_ ? alphaValue_ / 255.0 : 1.0);
}

void TForm::SetAlphaBlendValue(int value)
{
    alphaValue_ = value & 0xFF;
    window_->setWindowOpacity(alphaBlend_ ? alphaValue_ / 255.0 : 1.0);
}

void TForm::SetFormStyle(TFormStyle style)
{
    formStyle_ = style;
    ApplyFlags();
}

void TForm::Show()
{
    if (!placed_ && position_ == poMainFormCenter && Application && Application->MainForm() &&
        Application->MainForm() != this) {
        // Centred over the main window the first time; never off the top-left of the screen.
        QWidget* main = Application->MainForm()->Handle();
        const int x = main->x() + (main->width() - window_->width()) / 2;
        const int y = main->y() + (main->height() - window_->height()) / 2;
        window_->move(std::max(0, x), std::max(0, y));
        placed_ = true;
    }
    window_->show();
}

int TForm::ShowModal()
{
    window_->setWindowModality(Qt::ApplicationModal);
    modal_ = true;
    Show();
    window_->raise();
    window_->activateWindow();
    QEventLoop loop;
    // The loop ends when the window is hidden, whoever hides it.
    while (window_->isVisible() && !(Application && Application->Terminated())) {
        loop.processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents);
    }
    modal_ = false;
    window_->setWindowModality(Qt::NonModal);
    return mrOk;
}

void TForm::Close() { window_->close(); }
void TForm::Hide() { window_->hide(); }
bool TForm::Visible() const { return window_->isVisible(); }

void TForm::BringToFront()
{
    window_->raise();
    window_->activateWindow();
}

TCanvas* TForm::Canvas()
{
    if (layer_->image.isNull()) {
        layer_->image = QImage(window_->size(), QImage::Format_ARGB32_Premultiplied);
        layer_->image.fill(Qt::transparent);
        layer_->show();
    }
    if (!canvas_) {
        canvas_ = std::make_unique<TCanvas>(&layer_->image, [this](const TRect& r) {
            layer_->update(QRect(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top));
        }, true);
    }
    return canvas_.get();
}

void TForm::AfterConstruction()
{
    Dispatch([this] {
        if (OnCreate) OnCreate(this);
    });
}

bool TForm::RunCloseHandler()
{
    TCloseAction action = caHide;
    Dispatch([&] {
        if (OnClose) OnClose(this, action);
    });
    return action != caNone;
}

void TForm::RunShowHandler()
{
    Dispatch([this] {
        if (OnShow) OnShow(this);
    });
}

// ---- TApplication ----------------------------------------------------------------------------

TApplication::TApplication() : TComponent(nullptr) {}

TApplication::~TApplication()
{
    DestroyComponents();
    if (Application == this) Application = nullptr;
}

void TApplication::Initialize()
{
    if (!QApplication::instance()) {
        static int argc = 1;
        static char name[] = "kestrov";
        static char* argv[] = {name, nullptr};
        // The fonts' configuration loads beside the connection to the display; both are done
        // when this block ends, before any window is made.
        const FontConfigWarmup fonts;
        ownApp_ = std::make_unique<QApplication>(argc, argv);
    }
    QApplication::setQuitOnLastWindowClosed(false);
}

void TApplication::Register(TForm* form)
{
    if (mainForm_) return;
    mainForm_ = form;
    mainForm_->ApplyWindowTitle();
}

void TApplication::Run()
{
    if (terminated_) return;
    if (mainForm_) {
        mainForm_->ApplyWindowTitle();  // the title may have been set after the form was made
        ExitAfterFirstPaintIfAsked(mainForm_->Handle());
        mainForm_->Show();
    }
    if (!terminated_) QApplication::exec();
}

void TApplication::Terminate()
{
    terminated_ = true;
    QCoreApplication::quit();
}

void TApplication::ProcessMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void TApplication::ShowException(const std::exception& e)
{
    // The whole message: a text from a damaged file may hold a zero byte, where what() stops.
    const auto* own = dynamic_cast<const Exception*>(&e);
    const std::string message = own ? own->Message : e.what();
    if (errorBox_) {
        errorBox_(message, Title);
        return;
    }
    // Ticks and clicks go on while a box is open; the same fault must not stack a second box.
    if (std::find(showing_.begin(), showing_.end(), message) != showing_.end()) return;
    showing_.push_back(message);
    QMessageBox::critical(QApplication::activeWindow(), ToQString(Title), ToQString(message));
    showing_.erase(std::find(showing_.begin(), showing_.end(), message));
}

void TApplication::ShowSelectableMessage(const std::string& message)
{
    if (errorBox_) {
        errorBox_(message, Title);
        return;
    }
    if (std::find(showing_.begin(), showing_.end(), message) != showing_.end()) return;
    showing_.push_back(message);
    QMessageBox box(QMessageBox::Warning, ToQString(Title), ToQString(message), QMessageBox::Ok,
                    QApplication::activeWindow());
    box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    box.exec();
    showing_.erase(std::find(showing_.begin(), showing_.end(), message));
}

std::vector<TRect> MonitorRects()
{
    std::vector<TRect> rects;
    const QScreen* primary = QGuiApplication::primaryScreen();
    auto add = [&rects](const QScreen* screen) {
        const QRect g = screen->geometry();
        rects.push_back({g.left(), g.top(), g.left() + g.width(), g.top() + g.height()});
    };
    if (primary) add(primary);
    for (const QScreen* screen : QGuiApplication::screens())
        if (screen != primary) add(screen);
    return rects;
}

void ShellOpen(const std::string& address) { QDesktopServices::openUrl(QUrl(ToQString(address))); }
