#pragma once
// Small helpers shared by the picture painters.
#include <QColor>
#include <QFont>
#include <QImage>

// A transparent ARGB canvas to paint one picture on, antialiased.
QImage Canvas(int width, int height);

// Flattens antialiased art onto the colour it will be shown on; what the art leaves (almost)
// uncovered becomes the key colour, which is then guaranteed to appear nowhere else.
QImage Keyed(const QImage& art, QColor base);

// The disabled look of a button glyph: the same shape in dim grey.
QImage Greyed(const QImage& art);

// Two glyphs of one size side by side, normal then disabled, as the flat buttons take them.
QImage SideBySide(const QImage& left, const QImage& right);

// DejaVu Sans from the fonts-dejavu-core package; throws std::runtime_error when it is missing.
// Needs a QGuiApplication.
QFont PanelFont(int pixelSize, bool bold);
