#pragma once
// Pictures and drawing: bitmaps loaded from BMP files with automatic transparency, and a canvas
// with a solid pen and brush. UI thread only.
#include <memory>
#include <string>
#include <vector>

#include "platform/vcl/types.h"

class CanvasChanges;
class QImage;
class QRect;
class TBitmap;

enum TPenStyle { psSolid, psClear };
enum TBrushStyle { bsSolid, bsClear };
enum TTransparentMode { tmAuto, tmFixed };

struct TPen {
    TColor Color = clBlack;
    TPenStyle Style = psSolid;
};

struct TBrush {
    TColor Color = clWhite;
    TBrushStyle Style = bsSolid;
};

class TCanvas {
public:
    // Draws into image; changed is told which client rectangle to show again after each call.
    // With skipUnchanged, an update that left every pixel as it was tells it nothing (a window's
    // canvas: a repaint costs far more than the comparison).
    TCanvas(QImage* image, std::function<void(const TRect&)> changed, bool skipUnchanged = false);
    ~TCanvas();
    TCanvas(const TCanvas&) = delete;
    TCanvas& operator=(const TCanvas&) = delete;

    TPen Pen;
    TBrush Brush;

    // Outline in the pen, inside in the brush; the right and bottom bounds are excluded.
    void Rectangle(int x1, int y1, int x2, int y2);
    void FillRect(const TRect& rect);
    void MoveTo(int x, int y);
    // A line in the pen's colour; the end point itself is not drawn.
    void LineTo(int x, int y);
    // Draws the bitmap with its top-left at (x, y); a transparent bitmap leaves its key colour out.
    void Draw(int x, int y, TBitmap* bitmap);
    void CopyRect(const TRect& dest, TCanvas* source, const TRect& sourceRect);
    TColor Pixel(int x, int y) const;
    void SetPixel(int x, int y, TColor color);
    int Width() const;
    int Height() const;
    QImage* Image() const;  // for the layer's own widgets

    // Runs several drawing calls with one repaint request at the end; with skipUnchanged, one for
    // each separate part whose pixels changed and none when they left every pixel as it was (a
    // tick that draws the same texts again, or changes two digits of the display).
    void BeginUpdate();
    void EndUpdate();

private:
    void Changed(const TRect& rect);
    // The fast path of FillRect; false when it does not apply and QPainter must do the filling.
    bool FillPixels(const QRect& rect, unsigned int color);
    // The fast path of Draw; false when it does not apply and QPainter must do the drawing.
    bool DrawPixels(int x, int y, const TBitmap& bitmap);
    // The fast path of CopyRect; false when it does not apply and QPainter must do the copy.
    bool CopyPixels(const QRect& to, const QImage& source, const QRect& from);
    QImage* image_;
    TPoint penPos_;
    std::unique_ptr<CanvasChanges> changes_;  // what each repaint request names (canvas_changes.cpp)
};

// The largest picture LoadFromFile takes: a side of 8192 pixels and the pixels of a 3840 x 2160
// screen; a file whose header claims more is refused as unreadable.
constexpr int MaxPictureSide = 8192;
constexpr long long MaxPicturePixels = 3840LL * 2160;

class TBitmap : public TObject {
public:
    TBitmap();
    ~TBitmap() override;

    // Throws EFOpenError "Cannot open file %s" when the file is missing, not a readable BMP, or
    // larger than the bounds above.
    void LoadFromFile(const std::string& name);
    void Assign(const TBitmap* other);
    void SetSize(int width, int height);
    int Width() const;
    int Height() const;
    bool Empty() const;

    bool Transparent = false;
    TTransparentMode TransparentMode = tmAuto;
    // In automatic mode the colour of the bottom-left pixel.
    TColor TransparentColor() const;

    TCanvas* Canvas();
    const QImage& Image() const;
    // The picture with its key colour see-through, made once per change.
    const QImage& MaskedImage() const;

private:
    std::unique_ptr<QImage> image_;
    std::unique_ptr<TCanvas> canvas_;
    mutable std::unique_ptr<QImage> masked_;
    mutable TColor maskedKey_ = 0;
};

// A control's or form's font.
struct TFont {
    std::string Name = "MS Sans Serif";
    int Height = -11;  // negative: pixels
    TColor Color = clBlack;
    bool Bold = false;
};
