#pragma once
// A canvas's change tracking: which parts of its picture a repaint request names. Drawing calls
// report what they drew; within an update (Begin .. End) a window's canvas compares what was
// drawn with the picture as last told and tells only the parts whose pixels changed.
#include <QImage>
#include <QRect>

#include <functional>
#include <memory>
#include <vector>

#include "platform/vcl/types.h"

class CanvasChanges {
public:
    // changed is told which rectangle of image to show again. With skipUnchanged, an update that
    // left every pixel as it was tells it nothing (a window's canvas: a repaint costs far more than
    // the comparison).
    CanvasChanges(QImage* image, std::function<void(const TRect&)> changed, bool skipUnchanged);

    void BeginUpdate();
    void EndUpdate();
    // A drawing call drew this rectangle: told at once outside an update, gathered within one.
    void Changed(const TRect& rect);

private:
    // With skipUnchanged: tells the parts of the rectangle whose pixels differ from what was last
    // told, each once, and takes them into shown_.
    void ReportDifferences(const TRect& rect);
    // shown_ exists and has the picture's size and format.
    bool ShownMatchesPicture() const;
    // Copies the rectangle of the picture into shown_, when shown_ matches the picture.
    void TakeIntoShown(const QRect& area);
    void NoteDrawn(const TRect& rect);

    QImage* image_;
    std::function<void(const TRect&)> changed_;
    bool skipUnchanged_;
    int updateDepth_ = 0;
    TRect pending_{};
    // With skipUnchanged: the rectangles drawn in this update (one inside another kept once), so
    // the comparison passes over what lies between them; empty when there were too many to keep,
    // and the whole of pending_ is compared.
    std::vector<TRect> drawn_;
    bool drawnOverflow_ = false;
    // With skipUnchanged: the picture as far as it has been told, kept up to date only where it
    // changed, so an update costs a comparison of what it drew and no copy of the whole picture.
    std::unique_ptr<QImage> shown_;
};
