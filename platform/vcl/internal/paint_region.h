#pragma once
// Paints a widget's dirty region one rectangle at a time, each the painter's only clip. Qt's
// raster engine blits and fills within a rectangular clip directly; a clip of several rectangles
// (two digits of the display that changed) sends every pixel through its general span path and
// its thread pool instead.
#include <QPainter>
#include <QRegion>

template <class PaintRect>
void PaintRegionByRect(QPainter& painter, const QRegion& region, PaintRect paintRect)
{
    for (const QRect& rect : region) {
        painter.setClipRect(rect);
        paintRect(rect);
    }
}
