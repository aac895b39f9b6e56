/*
 * Turns antialiased paintings into opaque pictures in which one key colour marks the uncovered
 * pixels. A painter starts on a Canvas, and Keyed later blends its soft edges onto a known
 * background. Greyed has to run before Keyed, since it preserves the alpha that Keyed uses up.
 * SideBySide then joins finished pictures.
 */
#include "tools/pictures/art.h"

#include "tools/pictures/layout.h"

#include <QFontDatabase>
#include <QPainter>

#include <stdexcept>
#include <string>

namespace {

// Pixels covered less than this are left to the key: blending them would only fringe the edge.
constexpr int kCoverageThreshold = 40;

QString LoadFamily(const char* file)
{
    const QString path = QStringLiteral("/usr/share/fonts/truetype/dejavu/") + QLatin1String(file);
    const int id = QFontDatabase::addApplicationFont(path);
    const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty()) {
        throw std::runtime_error("cannot load the font " + path.toStdString() +
                                 " (install the Debian package fonts-dejavu-core)");
    }
    return families.front();
}

}  // namespace

QImage Canvas(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

QImage Keyed(const QImage& art, QColor base)
{
    const QImage src = art.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage out(src.size(), QImage::Format_RGB32);
    for (int y = 0; y < src.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(src.constScanLine(y));
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < src.width(); ++x) {
            const int a = qAlpha(in[x]);
            if (a < kCoverageThreshold) {
                line[x] = kKeyRgb;
                continue;
            }
            // Premultiplied channels already carry their alpha, so only the background is scaled:
            // at alpha 128, a red of 100 over a base of 50 gives 100 + 50 * 127 / 255 = 124.
            const auto mix = [&](int premultiplied, int back) { return premultiplied + back * (255 - a) / 255; };
            QRgb c = qRgb(mix(qRed(in[x]), base.red()), mix(qGreen(in[x]), base.green()),
                          mix(qBlue(in[x]), base.blue()));
            if (c == kKeyRgb) c = qRgb(255, 0, 254);
            line[x] = c;
        }
    }
    return out;
}

QImage Greyed(const QImage& art)
{
    // With straight alpha, qGray sees the true colour of a half-covered edge, not one darkened by
    // its alpha.
    QImage out = art.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const QRgb c = line[x];
            // Squeezes brightness 0 to 255 into 62 to 138; the 3 added to blue below cannot
            // overflow.
            const int grey = 62 + qGray(c) * 30 / 100;
            line[x] = qRgba(grey, grey, grey + 3, qAlpha(c));
        }
    }
    return out.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QImage SideBySide(const QImage& left, const QImage& right)
{
    // The height comes from the left picture and nothing fills the canvas first, so both must be
    // equally high.
    QImage out(left.width() + right.width(), left.height(), QImage::Format_RGB32);
    QPainter p(&out);
    p.drawImage(0, 0, left);
    p.drawImage(left.width(), 0, right);
    return out;
}

QFont PanelFont(int pixelSize, bool bold)
{
    // Both fonts load on the first call, whichever is asked for. A throw leaves the static unset,
    // so the next call tries again.
    static const QString regular = LoadFamily("DejaVuSans.ttf");
    static const QString heavy = LoadFamily("DejaVuSans-Bold.ttf");
    QFont font(bold ? heavy : regular);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    font.setHintingPreference(QFont::PreferFullHinting);
    return font;
}
