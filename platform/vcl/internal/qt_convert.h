#pragma once
// Colour and text conversions between the window layer and Qt; used inside platform/vcl only.
#include <QColor>
#include <QString>
#include <string>

#include "platform/vcl/types.h"

inline QColor ToQColor(TColor c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }
inline QRgb ToQRgb(TColor c) { return qRgb(GetRValue(c), GetGValue(c), GetBValue(c)); }
inline TColor FromQRgb(QRgb c) { return RGB(qRed(c), qGreen(c), qBlue(c)); }
inline QString ToQString(const std::string& s) { return QString::fromLocal8Bit(s.data(), static_cast<qsizetype>(s.size())); }
inline std::string FromQString(const QString& s) { return s.toLocal8Bit().toStdString(); }
