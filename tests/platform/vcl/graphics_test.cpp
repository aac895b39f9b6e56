// Canvas copies, fills, rectangles and bitmap draws give the same pixels as QPainter, and straight lines the
// same as set pixel by pixel, for pictures of every format the program draws on, rectangles inside,
// across and outside the edges, and copies within one picture in every direction. An update asks
// for a repaint only when a pixel changed, and only of the parts that changed. Pictures beyond the load bounds are refused.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/rtl/exceptions.h"
#include "platform/vcl/graphics.h"
#include "tests/support/program.h"
#include "tests/support/run_folder.h"

namespace {

// Every pixel different, alpha included, so a row or column out of place shows.
QImage Pattern(QImage::Format format, int width, int height, unsigned salt)
{
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const unsigned v = (static_cast<unsigned>(x) * 40503u + static_cast<unsigned>(y) * 2654435761u) ^ salt;
            image.setPixel(x, y, qRgba(v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF, 0x80 | (v >> 24)));
        }
    }
    return image.convertToFormat(format);
}

QRect ToQRect(const TRect& r) { return QRect(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top); }

std::string Name(const TRect& r)
{
    return "{" + std::to_string(r.Left) + "," + std::to_string(r.Top) + "," + std::to_string(r.Right) + "," +
           std::to_string(r.Bottom) + "}";
}

const QImage::Format kFormats[] = {QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied,
                                   QImage::Format_ARGB32};

TEST(Canvas, CopyRectGivesWhatQPainterDraws)
{
    EnsureQtApplication();
    struct Case {
        TRect dest, source;
    };
    const Case cases[] = {
        {{0, 0, 30, 12}, {1, 0, 31, 12}},     // the charts' scroll: one column left
        {{4, 0, 31, 12}, {0, 0, 27, 12}},     // right
        {{0, 0, 31, 9}, {0, 3, 31, 12}},      // up
        {{0, 2, 31, 12}, {0, 0, 31, 10}},     // down: the bottom row must be read first
        {{5, 6, 15, 11}, {3, 2, 13, 7}},      // down and right, overlapping
        {{3, 2, 13, 7}, {5, 6, 15, 11}},      // up and left
        {{20, 0, 40, 12}, {0, 0, 20, 12}},    // partly outside the picture
        {{0, 0, 10, 5}, {-4, -2, 6, 3}},      // from outside the picture
        {{2, 2, 12, 8}, {0, 0, 20, 12}},      // scaled down
    };
    for (const QImage::Format format : kFormats) {
        for (const bool self : {true, false}) {
            for (const Case& c : cases) {
                SCOPED_TRACE(std::to_string(format) + (self ? " within one picture " : " between pictures ") +
                             Name(c.dest) + " from " + Name(c.source));
                QImage image = Pattern(format, 31, 12, 1);
                QImage other = Pattern(format, 31, 12, 99);
                QImage expected = image;
                {
                    // Within one picture the part is taken first, as a scroll must read before it writes.
                    QPainter p(&expected);
                    p.setCompositionMode(QPainter::CompositionMode_Source);
                    if (self) p.drawImage(ToQRect(c.dest), image.copy(ToQRect(c.source)));
                    else p.drawImage(ToQRect(c.dest), other, ToQRect(c.source));
                }
                TCanvas canvas(&image, nullptr);
                TCanvas otherCanvas(&other, nullptr);
                canvas.CopyRect(c.dest, self ? &canvas : &otherCanvas, c.source);
                EXPECT_EQ(image, expected);
                EXPECT_EQ(other, Pattern(format, 31, 12, 99)) << "the source changed";
            }
        }
    }
}

// The display's glyphs: an opaque picture replaces what lies under it, a transparent one leaves
// its key colour (the bottom-left pixel's) out; placed inside, across every edge and outside.
TEST(Canvas, DrawGivesWhatQPainterDraws)
{
    EnsureQtApplication();
    const TColor key = RGB(255, 0, 255);
    TBitmap glyph;
    glyph.SetSize(7, 5);
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 7; ++x) glyph.Canvas()->SetPixel(x, y, (x + y) % 3 == 0 ? key : RGB(x * 30, y * 40, 100 + x * y));
    }
    glyph.Canvas()->SetPixel(0, 4, key);
    const TPoint places[] = {{3, 2}, {0, 0}, {-3, -2}, {28, 9}, {-6, 11}, {40, 0}};
    for (const QImage::Format format : kFormats) {
        for (const bool transparent : {false, true}) {
            for (const TPoint& at : places) {
                SCOPED_TRACE(std::to_string(format) + (transparent ? " transparent at " : " opaque at ") +
                             std::to_string(at.X) + "," + std::to_string(at.Y));
                glyph.Transparent = transparent;
                QImage image = Pattern(format, 31, 12, 7);
                QImage expected = image;
                {
                    QPainter p(&expected);
                    if (transparent) {
                        p.drawImage(at.X, at.Y, glyph.MaskedImage());
                    } else {
                        p.setCompositionMode(QPainter::CompositionMode_Source);
                        p.drawImage(at.X, at.Y, glyph.Image());
                    }
                }
                TRect reported{};
                TCanvas canvas(&image, [&](const TRect& r) { reported = r; });
                canvas.Draw(at.X, at.Y, &glyph);
                EXPECT_EQ(image, expected);
                EXPECT_EQ(Name(reported), Name({at.X, at.Y, at.X + 7, at.Y + 5}));
            }
        }
    }
}

TEST(Canvas, RectangleGivesWhatQPainterDraws)
{
    EnsureQtApplication();
    const TRect rects[] = {{2, 3, 20, 9}, {5, 5, 6, 6}, {-4, -3, 8, 5}, {25, 8, 40, 20}, {3, 0, 5, 12}};
    for (const QImage::Format format : kFormats) {
        for (const bool brush : {true, false}) {
            for (const bool pen : {true, false}) {
                for (const TRect& r : rects) {
                    SCOPED_TRACE(std::to_string(format) + (brush ? " filled" : " hollow") + (pen ? " outlined " : " ") + Name(r));
                    QImage image = Pattern(format, 31, 12, 11);
                    QImage expected = image;
                    {
                        QPainter p(&expected);
                        p.setCompositionMode(QPainter::CompositionMode_Source);
                        const QRect whole = ToQRect(r);
                        if (brush) p.fillRect(whole, QColor(0, 0, 128));
                        if (pen) {
                            for (const QRect& edge : {QRect(whole.left(), whole.top(), whole.width(), 1),
                                                      QRect(whole.left(), whole.bottom(), whole.width(), 1),
                                                      QRect(whole.left(), whole.top(), 1, whole.height()),
                                                      QRect(whole.right(), whole.top(), 1, whole.height())})
                                p.fillRect(edge, QColor(0, 0, 255));
                        }
                    }
                    TRect reported{};
                    TCanvas canvas(&image, [&](const TRect& t) { reported = t; });
                    canvas.Brush.Color = clNavy;
                    canvas.Brush.Style = brush ? bsSolid : bsClear;
                    canvas.Pen.Color = clBlue;
                    canvas.Pen.Style = pen ? psSolid : psClear;
                    canvas.Rectangle(r.Left, r.Top, r.Right, r.Bottom);
                    EXPECT_EQ(image, expected);
                    EXPECT_EQ(Name(reported), Name(r));
                }
            }
        }
    }
}

TEST(Canvas, FillRectGivesWhatQPainterDrawsAndReportsTheRectangle)
{
    EnsureQtApplication();
    const TRect rects[] = {{0, 0, 31, 12}, {3, 4, 4, 12}, {-5, -5, 2, 3}, {29, 10, 60, 60}, {40, 0, 50, 5}};
    for (const QImage::Format format : kFormats) {
        for (const TRect& rect : rects) {
            SCOPED_TRACE(std::to_string(format) + " " + Name(rect));
            QImage image = Pattern(format, 31, 12, 5);
            QImage expected = image;
            {
                QPainter p(&expected);
                p.setCompositionMode(QPainter::CompositionMode_Source);
                p.fillRect(ToQRect(rect), QColor(10, 200, 30));
            }
            TRect reported{};
            TCanvas canvas(&image, [&](const TRect& r) { reported = r; });
            canvas.Brush.Color = RGB(10, 200, 30);
            canvas.FillRect(rect);
            EXPECT_EQ(image, expected);
            EXPECT_EQ(Name(reported), Name(rect));
        }
    }
}

TEST(Canvas, StraightLinesLeaveTheEndPointOutInEveryDirection)
{
    EnsureQtApplication();
    struct Line {
        TPoint from, to;
    };
    const Line lines[] = {
        {{2, 3}, {20, 3}},   // right
        {{20, 5}, {2, 5}},   // left
        {{4, 1}, {4, 11}},   // down
        {{6, 11}, {6, 0}},   // up
        {{-5, 2}, {40, 2}},  // across the whole picture
        {{30, -3}, {30, 20}},
        {{7, 7}, {7, 7}},    // nothing
        {{0, 40}, {10, 40}}, // below the picture
    };
    for (const QImage::Format format : kFormats) {
        for (const Line& line : lines) {
            SCOPED_TRACE(std::to_string(format) + " " + Name({line.from.X, line.from.Y, line.to.X, line.to.Y}));
            QImage image = Pattern(format, 31, 12, 7);
            QImage expected = image;
            const QRgb pen = qRgb(200, 10, 60);
            const int dx = (line.to.X > line.from.X) - (line.to.X < line.from.X);
            const int dy = (line.to.Y > line.from.Y) - (line.to.Y < line.from.Y);
            for (TPoint at = line.from; at.X != line.to.X || at.Y != line.to.Y; at.X += dx, at.Y += dy)
                if (expected.rect().contains(at.X, at.Y)) expected.setPixel(at.X, at.Y, pen);
            TCanvas canvas(&image, nullptr);
            canvas.Pen.Color = RGB(200, 10, 60);
            canvas.MoveTo(line.from.X, line.from.Y);
            canvas.LineTo(line.to.X, line.to.Y);
            EXPECT_EQ(image, expected);
        }
    }
}

// An update that leaves every pixel as it was asks for no repaint; one that changes any pixel, by
// any kind of drawing call, asks for one over everything it drew. Each call is made twice: the
// first time it changes the picture, the second time it draws the same pixels again.
TEST(Canvas, AnUpdateAsksForARepaintOnlyWhenAPixelChanged)
{
    EnsureQtApplication();
    TBitmap bitmap;
    bitmap.SetSize(4, 3);
    bitmap.Canvas()->Brush.Color = RGB(200, 10, 10);
    bitmap.Canvas()->FillRect({0, 0, 4, 3});
    TBitmap source;
    source.SetSize(31, 12);
    source.Canvas()->Brush.Color = RGB(1, 2, 3);
    source.Canvas()->FillRect({0, 0, 31, 12});
    const struct {
        const char* name;
        std::function<void(TCanvas&)> draw;
        TRect drawn;
    } cases[] = {
        {"Rectangle (QPainter)", [](TCanvas& c) { c.Rectangle(2, 3, 9, 8); }, {2, 3, 9, 8}},
        {"FillRect", [](TCanvas& c) { c.FillRect({5, 1, 7, 11}); }, {5, 1, 7, 11}},
        {"LineTo", [](TCanvas& c) { c.MoveTo(1, 6); c.LineTo(20, 6); }, {1, 6, 21, 7}},
        {"LineTo slanted (QPainter)", [](TCanvas& c) { c.MoveTo(0, 0); c.LineTo(8, 10); }, {0, 0, 9, 11}},
        {"Draw (QPainter)", [&](TCanvas& c) { c.Draw(20, 2, &bitmap); }, {20, 2, 24, 5}},
        {"SetPixel", [](TCanvas& c) { c.SetPixel(30, 11, RGB(9, 9, 9)); }, {30, 11, 31, 12}},
        {"CopyRect", [&](TCanvas& c) { c.CopyRect({10, 0, 14, 4}, source.Canvas(), {0, 0, 4, 4}); }, {10, 0, 14, 4}},
    };
    for (const QImage::Format format : {QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::to_string(format) + " " + c.name);
            QImage image = Pattern(format, 31, 12, 7);
            std::vector<std::string> reported;
            TCanvas canvas(&image, [&](const TRect& r) { reported.push_back(Name(r)); }, true);
            canvas.Pen.Color = RGB(0, 255, 0);
            canvas.Brush.Color = RGB(0, 0, 255);
            for (int round = 0; round < 2; ++round) {
                canvas.BeginUpdate();
                canvas.BeginUpdate();  // nested: the outer one decides
                c.draw(canvas);
                canvas.EndUpdate();
                EXPECT_EQ(reported.size(), 0u) << "reported inside the update";
                canvas.EndUpdate();
                if (round == 0) {
                    EXPECT_EQ(reported, std::vector<std::string>{Name(c.drawn)}) << "a change was not shown";
                } else {
                    EXPECT_TRUE(reported.empty()) << "the same pixels drawn again asked for a repaint";
                }
                reported.clear();
            }
            // Outside an update every call still reports at once.
            c.draw(canvas);
            EXPECT_EQ(reported, std::vector<std::string>{Name(c.drawn)});
        }
    }
    // A canvas that does not compare (a bitmap's) reports every update, changed or not.
    QImage image = Pattern(QImage::Format_RGB32, 31, 12, 7);
    int reports = 0;
    TCanvas canvas(&image, [&](const TRect&) { ++reports; });
    for (int round = 0; round < 2; ++round) {
        canvas.BeginUpdate();
        canvas.FillRect({0, 0, 3, 3});
        canvas.EndUpdate();
    }
    EXPECT_EQ(reports, 2);
}

// A window's canvas tells, at the end of an update, each separate part whose pixels changed and
// nothing else: two digits of a display that change are two small repaints, not one over all
// that was drawn. What it tells, copied onto what the window showed before, is the new picture.
TEST(Canvas, AnUpdateTellsEachChangedPartAndNothingElse)
{
    EnsureQtApplication();
    const TColor back = RGB(0, 0, 128);
    const TColor ink = RGB(250, 250, 0);
    const struct {
        const char* name;
        std::function<void(TCanvas&)> draw;
        std::vector<std::string> told;  // in reading order of the parts' first tiles
    } cases[] = {
        {"the same background again", [&](TCanvas& c) { c.Brush.Color = back; c.FillRect({0, 0, 120, 50}); }, {}},
        {"one cell, the rest drawn as it was",
         [&](TCanvas& c) {
             c.Brush.Color = back;
             c.FillRect({0, 0, 120, 50});
             c.Brush.Color = ink;
             c.FillRect({41, 3, 52, 12});
         },
         {"{41,3,52,12}"}},
        {"two cells far apart",
         [&](TCanvas& c) {
             c.Brush.Color = ink;
             c.FillRect({2, 2, 9, 9});
             c.FillRect({100, 40, 110, 47});
         },
         {"{2,2,9,9}", "{100,40,110,47}"}},
        {"one pixel inside a large drawing", [&](TCanvas& c) { c.FillRect({0, 0, 120, 50}); c.SetPixel(77, 31, ink); },
         {"{77,31,78,32}"}},
        {"a part across tiles is told once", [&](TCanvas& c) { c.Brush.Color = ink; c.FillRect({10, 10, 70, 40}); },
         {"{10,10,70,40}"}},
        {"a drawing that only partly changes", [&](TCanvas& c) {
             c.Brush.Color = back;
             c.FillRect({0, 0, 120, 50});
             c.Brush.Color = ink;
             c.FillRect({20, 20, 30, 25});
             c.FillRect({25, 20, 31, 26});
         },
         {"{20,20,31,26}"}},
        {"more separate drawings than are kept apart", [&](TCanvas& c) {
             for (int k = 0; k < 20; ++k) c.SetPixel(k * 6, (k * 7) % 50, k == 0 || k == 19 ? ink : back);
         },
         {"{0,0,1,1}", "{114,33,115,34}"}},
        {"drawings inside one another", [&](TCanvas& c) {
             c.Brush.Color = ink;
             c.FillRect({60, 5, 64, 9});
             c.FillRect({58, 2, 68, 12});
             c.FillRect({100, 20, 103, 45});
             c.SetPixel(101, 22, back);
         },
         {"{58,2,68,12}", "{100,20,103,45}"}},
    };
    for (const QImage::Format format : {QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::to_string(format) + " " + c.name);
            QImage image(120, 50, format);
            QImage shown;
            std::vector<std::string> told;
            TCanvas canvas(&image, [&](const TRect& r) {
                told.push_back(Name(r));
                QPainter p(&shown);
                p.setCompositionMode(QPainter::CompositionMode_Source);
                p.drawImage(ToQRect(r), image, ToQRect(r));
            }, true);
            // The first update has nothing to compare with: it tells all it drew.
            shown = QImage(120, 50, format);
            shown.fill(Qt::red);
            canvas.BeginUpdate();
            canvas.Brush.Color = back;
            canvas.FillRect({0, 0, 120, 50});
            canvas.EndUpdate();
            ASSERT_EQ(told, std::vector<std::string>{"{0,0,120,50}"});
            told.clear();
            canvas.BeginUpdate();
            c.draw(canvas);
            canvas.EndUpdate();
            EXPECT_EQ(told, c.told);
            EXPECT_EQ(shown, image) << "what was told does not make the new picture";
            // Drawing outside an update is told at once and counts as shown.
            canvas.Pen.Color = ink;
            canvas.MoveTo(0, 49);
            canvas.LineTo(120, 49);
            told.clear();
            canvas.BeginUpdate();
            canvas.MoveTo(0, 49);
            canvas.LineTo(120, 49);
            canvas.EndUpdate();
            EXPECT_TRUE(told.empty()) << "a line drawn outside an update was told again";
            EXPECT_EQ(shown, image);
        }
    }
}

// A black-and-white BMP of the size, every row stored: small on disk even at the bounds.
std::string MonoBmp(int width, int height)
{
    const std::uint32_t rowBytes = static_cast<std::uint32_t>((width + 31) / 32 * 4);
    const std::uint32_t dataBytes = rowBytes * static_cast<std::uint32_t>(height);
    const std::uint32_t offset = 14 + 40 + 8;
    std::string file;
    auto put = [&file](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) file += static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    file += "BM";
    put(offset + dataBytes, 4);
    put(0, 4);
    put(offset, 4);
    put(40, 4);
    put(static_cast<std::uint32_t>(width), 4);
    put(static_cast<std::uint32_t>(height), 4);
    put(1, 2);  // planes
    put(1, 2);  // bits per pixel
    put(0, 4);  // no compression
    put(dataBytes, 4);
    put(2835, 4);
    put(2835, 4);
    put(2, 4);
    put(2, 4);
    put(0x00000000, 4);  // palette: black, white
    put(0x00FFFFFF, 4);
    file.append(dataBytes, '\x55');
    return file;
}

TEST(Bitmap, APictureBeyondTheBoundsIsRefusedAsUnreadable)
{
    EnsureQtApplication();
    struct Case {
        int width, height;
        bool loads;
    };
    const Case cases[] = {
        {MaxPictureSide, 1, true},
        {1, MaxPictureSide, true},
        {3840, 2160, true},
        {MaxPictureSide + 1, 1, false},
        {1, MaxPictureSide + 1, false},
        {3841, 2160, false},
        {4096, 4096, false},
    };
    RunFolder folder(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        folder.WriteFile("Big.bmp", MonoBmp(c.width, c.height));
        TBitmap bitmap;
        try {
            bitmap.LoadFromFile("Big.bmp");
            EXPECT_TRUE(c.loads);
            EXPECT_EQ(bitmap.Width(), c.width);
            EXPECT_EQ(bitmap.Height(), c.height);
        } catch (const EFOpenError& e) {
            EXPECT_FALSE(c.loads);
            EXPECT_EQ(e.Message, "Cannot open file Big.bmp");
            EXPECT_TRUE(bitmap.Empty());
        }
    }
}

}  // namespace
