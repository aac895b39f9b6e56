#pragma once
// Colour, text and font conversions between the window layer and Qt; used inside platform/vcl only.
#include <QColor>
#include <QFont>
#include <QString>
#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/vcl/graphics.h"
#include "platform/vcl/types.h"

inline QColor ToQColor(TColor c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }
inline QRgb ToQRgb(TColor c) { return qRgb(GetRValue(c), GetGValue(c), GetBValue(c)); }
inline TColor FromQRgb(QRgb c) { return RGB(qRed(c), qGreen(c), qBlue(c)); }
inline QString ToQString(const std::string& s) { return QString::fromLocal8Bit(s.data(), static_cast<qsizetype>(s.size())); }
inline std::string FromQString(const QString& s) { return s.toLocal8Bit().toStdString(); }

inline QFont ToQFont(const TFont& font)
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
