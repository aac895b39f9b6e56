#include "platform/vcl/graphics.h"

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPainter>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/regular_file.h"
#include "platform/vcl/internal/canvas_changes.h"
#include "platform/vcl/internal/qt_convert.h"

namespace {

// Four pixels at a time where the processor allows (the display's background is filled at
// every tick).
void FillRow(QRgb* out, int count, QRgb color)
{
    int i = 0;
#if defined(__SSE2__)
    const __m128i four = _mm_set1_epi32(static_cast<int>(color));
    for (; i + 4 <= count; i += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), four);
#endif
    for (; i < count; ++i) out[i] = color;
}

// One row of a 32-bit picture drawn over another, made opaque; with a key colour, its pixels of
// that colour (alpha aside) leave the target's as they were. Four pixels at a time where the
// processor allows.
void DrawRow(QRgb* out, const QRgb* in, int count, bool keyed, QRgb key)
{
    int i = 0;
#if defined(__SSE2__)
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    const __m128i colour = _mm_set1_epi32(0x00FFFFFF);
    const __m128i keyed4 = _mm_set1_epi32(static_cast<int>(key));
    for (; i + 4 <= count; i += 4) {
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        __m128i drawn = _mm_or_si128(pixels, opaque);
        if (keyed) {
            const __m128i left = _mm_cmpeq_epi32(_mm_and_si128(pixels, colour), keyed4);
            const __m128i under = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out + i));
            drawn = _mm_or_si128(_mm_and_si128(left, under), _mm_andnot_si128(left, drawn));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), drawn);
    }
#endif
    for (; i < count; ++i) {
        const QRgb pixel = in[i];
        if (!keyed || (pixel & 0x00FFFFFFu) != key) out[i] = pixel | 0xFF000000u;
    }
}

}  // namespace

TCanvas::TCanvas(QImage* image, std::function<void(const TRect&)> changed, bool skipUnchanged)
    : image_(image), changes_(std::make_unique<CanvasChanges>(image, std::move(changed), skipUnchanged))
{
}

TCanvas::~TCanvas() = default;

QImage* TCanvas::Image() const { return image_; }
int TCanvas::Width() const { return image_->width(); }
int TCanvas::Height() const { return image_->height(); }

void TCanvas::BeginUpdate() { changes_->BeginUpdate(); }
void TCanvas::EndUpdate() { changes_->EndUpdate(); }
void TCanvas::Changed(const TRect& rect) { changes_->Changed(rect); }

namespace {
bool IsPlain32(QImage::Format format)
{
    return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32_Premultiplied;
}
}  // namespace

void TCanvas::Rectangle(int x1, int y1, int x2, int y2)
{
    if (x2 <= x1 || y2 <= y1) return;
    if (IsPlain32(image_->format())) {
        // The display's background at every tick: the same fills as below, without a painter.
        if (Brush.Style == bsSolid) FillPixels(QRect(x1, y1, x2 - x1, y2 - y1), ToQRgb(Brush.Color));
        if (Pen.Style == psSolid) {
            const QRgb pen = ToQRgb(Pen.Color);
            FillPixels(QRect(x1, y1, x2 - x1, 1), pen);
            FillPixels(QRect(x1, y2 - 1, x2 - x1, 1), pen);
            FillPixels(QRect(x1, y1, 1, y2 - y1), pen);
            FillPixels(QRect(x2 - 1, y1, 1, y2 - y1), pen);
        }
        Changed({x1, y1, x2, y2});
        return;
    }
    QPainter p(image_);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    if (Brush.Style == bsSolid) p.fillRect(QRect(x1, y1, x2 - x1, y2 - y1), ToQColor(Brush.Color));
    if (Pen.Style == psSolid) {
        const QColor pen = ToQColor(Pen.Color);
        p.fillRect(QRect(x1, y1, x2 - x1, 1), pen);
        p.fillRect(QRect(x1, y2 - 1, x2 - x1, 1), pen);
        p.fillRect(QRect(x1, y1, 1, y2 - y1), pen);
        p.fillRect(QRect(x2 - 1, y1, 1, y2 - y1), pen);
    }
    p.end();
    Changed({x1, y1, x2, y2});
}

void TCanvas::FillRect(const TRect& rect)
{
    if (rect.Right <= rect.Left || rect.Bottom <= rect.Top) return;
    if (FillPixels(QRect(rect.Left, rect.Top, rect.Right - rect.Left, rect.Bottom - rect.Top), ToQRgb(Brush.Color))) {
        Changed(rect);
        return;
    }
    QPainter p(image_);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(QRect(rect.Left, rect.Top, rect.Right - rect.Left, rect.Bottom - rect.Top), ToQColor(Brush.Color));
    p.end();
    Changed(rect);
}

void TCanvas::MoveTo(int x, int y) { penPos_ = {x, y}; }

void TCanvas::LineTo(int x, int y)
{
    const TPoint from = penPos_;
    penPos_ = {x, y};
    if (Pen.Style == psClear) return;
    const QRgb color = ToQRgb(Pen.Color);
    // Only the straight lines the charts need, with the end point left out.
    const int w = image_->width(), h = image_->height();
    auto put = [&](int px, int py) {
        if (px >= 0 && py >= 0 && px < w && py < h) image_->setPixel(px, py, color);
    };
    // A straight line is a rectangle one pixel wide: from the start up to, not including, the end.
    const QRect straight = from.X == x   ? QRect(x, std::min(from.Y, y + 1), 1, std::abs(y - from.Y))
                           : from.Y == y ? QRect(std::min(from.X, x + 1), y, std::abs(x - from.X), 1)
                                         : QRect();
    if (from.X == x || from.Y == y) {
        if (!straight.isEmpty() && !FillPixels(straight, color)) {
            for (int py = straight.top(); py <= straight.bottom(); ++py)
                for (int px = straight.left(); px <= straight.right(); ++px) put(px, py);
        }
    } else {
        QPainter p(image_);
        p.setPen(QPen(ToQColor(Pen.Color), 1));
        p.drawLine(from.X, from.Y, x, y);
    }
    Changed({std::min(from.X, x), std::min(from.Y, y), std::max(from.X, x) + 1, std::max(from.Y, y) + 1});
}

void TCanvas::Draw(int x, int y, TBitmap* bitmap)
{
    if (!bitmap || bitmap->Empty()) return;
    if (DrawPixels(x, y, *bitmap)) {
        Changed({x, y, x + bitmap->Width(), y + bitmap->Height()});
        return;
    }
    QPainter p(image_);
    if (bitmap->Transparent) {
        p.drawImage(x, y, bitmap->MaskedImage());
    } else {
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(x, y, bitmap->Image());
    }
    p.end();
    Changed({x, y, x + bitmap->Width(), y + bitmap->Height()});
}


bool TCanvas::FillPixels(const QRect& rect, QRgb color)
{
    // An opaque colour is the same word in both plain formats; QPainter in Source mode writes it.
    if (!IsPlain32(image_->format())) return false;
    const QRect area = rect & image_->rect();
    if (area.isEmpty()) return true;
    if (area == image_->rect()) {
        // The whole picture (a chart's background): Qt's own fill, vectorised, is much faster.
        image_->fill(color);
        return true;
    }
    uchar* const bits = image_->bits();
    const qsizetype stride = image_->bytesPerLine();
    for (int y = area.top(); y <= area.bottom(); ++y)
        FillRow(reinterpret_cast<QRgb*>(bits + y * stride) + area.left(), area.width(), color);
    return true;
}

bool TCanvas::DrawPixels(int x, int y, const TBitmap& bitmap)
{
    // What QPainter does for these formats, one row at a time and without setting up a painter
    // for each of the display's glyphs: an opaque picture's pixels replace the target's, and a
    // transparent one replaces them where it is not its key colour (fully opaque there, fully
    // see-through elsewhere, so nothing is blended).
    const QImage& source = bitmap.Image();
    if (&source == image_ || !IsPlain32(image_->format()) || source.format() != QImage::Format_RGB32) return false;
    const QRect area = QRect(x, y, source.width(), source.height()) & image_->rect();
    if (area.isEmpty()) return true;
    const QRgb key = ToQRgb(bitmap.TransparentColor()) & 0x00FFFFFFu;
    const bool transparent = bitmap.Transparent;
    uchar* const bits = image_->bits();
    const qsizetype stride = image_->bytesPerLine();
    const int columns = area.width();
    const uchar* const sourceBits = source.constBits();
    const qsizetype sourceStride = source.bytesPerLine();
    for (int row = area.top(); row <= area.bottom(); ++row) {
        auto* out = reinterpret_cast<QRgb*>(bits + row * stride) + area.left();
        const auto* in = reinterpret_cast<const QRgb*>(sourceBits + (row - y) * sourceStride) + (area.left() - x);
        DrawRow(out, in, columns, transparent, key);
    }
    return true;
}

bool TCanvas::CopyPixels(const QRect& to, const QImage& source, const QRect& from)
{
    // A copy without scaling between pictures of one 32-bit format, wholly inside both, is a
    // plain move of rows: what QPainter would do in Source mode, without a copy of the part in
    // between (the strip charts scroll this way at every update).
    const QImage::Format format = image_->format();
    if (!IsPlain32(format) || source.format() != format || to.size() != from.size() || !image_->rect().contains(to) ||
        !source.rect().contains(from)) {
        return false;
    }
    const bool self = &source == image_;
    // Detaches once, before the source's rows are read, should the picture share its pixels.
    uchar* const bits = image_->bits();
    const uchar* const sourceBits = self ? bits : source.constBits();
    const qsizetype stride = image_->bytesPerLine();
    const qsizetype sourceStride = source.bytesPerLine();
    const std::size_t rowBytes = static_cast<std::size_t>(to.width()) * 4;
    const int rows = to.height();
    // Within one picture a copy downwards must take the bottom row first.
    const bool upwards = self && to.top() > from.top();
    for (int i = 0; i < rows; ++i) {
        const int r = upwards ? rows - 1 - i : i;
        uchar* out = bits + (to.top() + r) * stride + to.left() * 4;
        const uchar* in = sourceBits + (from.top() + r) * sourceStride + from.left() * 4;
        std::memmove(out, in, rowBytes);
    }
    return true;
}

void TCanvas::CopyRect(const TRect& dest, TCanvas* source, const TRect& sourceRect)
{
    const QRect to(dest.Left, dest.Top, dest.Right - dest.Left, dest.Bottom - dest.Top);
    const QRect from(sourceRect.Left, sourceRect.Top, sourceRect.Right - sourceRect.Left,
                     sourceRect.Bottom - sourceRect.Top);
    if (to.isEmpty() || from.isEmpty()) return;
    if (CopyPixels(to, *source->image_, from)) {
        Changed(dest);
        return;
    }
    QPainter p(image_);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    if (source == this) {
        // An overlapping copy within one picture (a scroll) must read before it writes.
        const QImage part = image_->copy(from);
        p.drawImage(to, part);
    } else {
        p.drawImage(to, *source->image_, from);
    }
    p.end();
    Changed(dest);
}

TColor TCanvas::Pixel(int x, int y) const
{
    if (x < 0 || y < 0 || x >= image_->width() || y >= image_->height()) return clBlack;
    return FromQRgb(image_->pixel(x, y));
}

void TCanvas::SetPixel(int x, int y, TColor color)
{
    if (x < 0 || y < 0 || x >= image_->width() || y >= image_->height()) return;
    image_->setPixel(x, y, ToQRgb(color));
    Changed({x, y, x + 1, y + 1});
}

namespace {
bool WithinPictureBounds(const QSize& size)
{
    return size.isValid() && !size.isEmpty() && size.width() <= MaxPictureSide && size.height() <= MaxPictureSide &&
           static_cast<long long>(size.width()) * size.height() <= MaxPicturePixels;
}
}  // namespace

TBitmap::TBitmap() : image_(std::make_unique<QImage>()) {}
TBitmap::~TBitmap() = default;

void TBitmap::LoadFromFile(const std::string& name)
{
    // Only a regular file is read: a FIFO in its place would block start-up for ever.
    const posix::FileDescriptor fd = OpenRegularFile(name);
    QFile file;
    if (!file.open(fd.get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        throw EFOpenError(FormatMessage(SFOpenError, name));
    QImageReader reader(&file, "bmp");
    // The size in the header is checked before anything is decoded: a damaged one may claim a
    // picture of gigabytes.
    if (!WithinPictureBounds(reader.size())) throw EFOpenError(FormatMessage(SFOpenError, name));
    QImage loaded = reader.read();
    if (loaded.isNull()) throw EFOpenError(FormatMessage(SFOpenError, name));
    *image_ = loaded.convertToFormat(QImage::Format_RGB32);
    canvas_.reset();
    masked_.reset();
}

void TBitmap::Assign(const TBitmap* other)
{
    *image_ = other ? other->Image().copy() : QImage();
    if (other) {
        Transparent = other->Transparent;
        TransparentMode = other->TransparentMode;
    }
    canvas_.reset();
    masked_.reset();
}

void TBitmap::SetSize(int width, int height)
{
    QImage sized(width, height, QImage::Format_RGB32);
    sized.fill(Qt::white);
    *image_ = sized;
    canvas_.reset();
    masked_.reset();
}

int TBitmap::Width() const { return image_->width(); }
int TBitmap::Height() const { return image_->height(); }
bool TBitmap::Empty() const { return image_->isNull() || image_->width() == 0 || image_->height() == 0; }

TColor TBitmap::TransparentColor() const
{
    if (Empty()) return clBlack;
    return FromQRgb(image_->pixel(0, image_->height() - 1));
}

TCanvas* TBitmap::Canvas()
{
    if (!canvas_) {
        if (image_->isNull()) SetSize(0, 0);
        canvas_ = std::make_unique<TCanvas>(image_.get(), [this](const TRect&) { masked_.reset(); });
    }
    return canvas_.get();
}

const QImage& TBitmap::Image() const { return *image_; }

const QImage& TBitmap::MaskedImage() const
{
    const TColor key = TransparentColor();
    if (!masked_ || maskedKey_ != key) {
        QImage out = image_->convertToFormat(QImage::Format_ARGB32);
        const QRgb keyRgb = ToQRgb(key) & 0x00FFFFFF;
        for (int y = 0; y < out.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
            for (int x = 0; x < out.width(); ++x) {
                if ((line[x] & 0x00FFFFFF) == keyRgb) line[x] = 0;
            }
        }
        masked_ = std::make_unique<QImage>(out.convertToFormat(QImage::Format_ARGB32_Premultiplied));
        maskedKey_ = key;
    }
    return *masked_;
}
