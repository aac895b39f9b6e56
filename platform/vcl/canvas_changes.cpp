#include "platform/vcl/internal/canvas_changes.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

CanvasChanges::CanvasChanges(QImage* image, std::function<void(const TRect&)> changed, bool skipUnchanged)
    : image_(image), changed_(std::move(changed)), skipUnchanged_(skipUnchanged)
{
}

void CanvasChanges::BeginUpdate() { ++updateDepth_; }

void CanvasChanges::EndUpdate()
{
    if (--updateDepth_ != 0) return;
    if (pending_.Right <= pending_.Left) return;
    const TRect rect = pending_;
    pending_ = {};
    if (skipUnchanged_) {
        ReportDifferences(rect);
    } else if (changed_) {
        changed_(rect);
    }
    drawn_.clear();
    drawnOverflow_ = false;
}

namespace {
bool Contains(const TRect& outer, const TRect& inner)
{
    return outer.Left <= inner.Left && outer.Top <= inner.Top && outer.Right >= inner.Right && outer.Bottom >= inner.Bottom;
}
// More separate rectangles than this in one update are compared as their bounding box.
constexpr std::size_t kMaxDrawn = 16;
}  // namespace

void CanvasChanges::NoteDrawn(const TRect& rect)
{
    if (drawnOverflow_) return;
    for (const TRect& kept : drawn_) {
        if (Contains(kept, rect)) return;
    }
    std::erase_if(drawn_, [&](const TRect& kept) { return Contains(rect, kept); });
    if (drawn_.size() == kMaxDrawn) {
        drawn_.clear();
        drawnOverflow_ = true;
        return;
    }
    drawn_.push_back(rect);
}

bool CanvasChanges::ShownMatchesPicture() const
{
    return shown_ && shown_->size() == image_->size() && shown_->format() == image_->format();
}

void CanvasChanges::TakeIntoShown(const QRect& area)
{
    if (!ShownMatchesPicture()) return;
    const QRect part = area & image_->rect();
    if (part.isEmpty()) return;
    const std::size_t rowBytes = static_cast<std::size_t>(part.width()) * 4;
    for (int y = part.top(); y <= part.bottom(); ++y)
        std::memcpy(shown_->scanLine(y) + part.left() * 4, image_->constScanLine(y) + part.left() * 4, rowBytes);
}

namespace {

// Changed pixels are looked for in tiles of this side; touching tiles with changes make one part.
constexpr int kTile = 16;

struct Box {
    int left = 0, top = 0, right = -1, bottom = -1;  // inclusive; empty while right < left
    bool Empty() const { return right < left; }
    void Add(const Box& other)
    {
        if (other.Empty()) return;
        if (Empty()) {
            *this = other;
            return;
        }
        left = std::min(left, other.left);
        top = std::min(top, other.top);
        right = std::max(right, other.right);
        bottom = std::max(bottom, other.bottom);
    }
};

// Where two pictures of one size and 32 bits a pixel differ, by row.
struct Rows {
    const uchar* a;
    const uchar* b;
    qsizetype strideA, strideB;
    const std::uint32_t* RowA(int y) const { return reinterpret_cast<const std::uint32_t*>(a + y * strideA); }
    const std::uint32_t* RowB(int y) const { return reinterpret_cast<const std::uint32_t*>(b + y * strideB); }
};

}  // namespace

void CanvasChanges::ReportDifferences(const TRect& rect)
{
    const QRect area = QRect(rect.Left, rect.Top, rect.Right - rect.Left, rect.Bottom - rect.Top) & image_->rect();
    if (area.isEmpty()) return;
    if (!ShownMatchesPicture() || image_->depth() != 32) {
        // Nothing to compare with yet: all of it is told, and the picture kept from here on.
        shown_ = std::make_unique<QImage>(image_->copy());
        if (changed_) changed_(rect);
        return;
    }
    const int columns = (area.width() + kTile - 1) / kTile;
    const int rows = (area.height() + kTile - 1) / kTile;
    std::vector<Box> tiles(static_cast<std::size_t>(columns) * rows);
    bool any = false;
    const Rows pictures{image_->constBits(), shown_->constBits(), image_->bytesPerLine(), shown_->bytesPerLine()};
    // Only what was drawn can differ: each drawn rectangle's part of a row is passed by one
    // comparison when it did not change; otherwise each tile's share of it is compared, and where
    // that differs, its first and last changed pixels widen the tile's box. The tiles lie on the
    // whole area's grid, however many rectangles were drawn.
    std::vector<QRect> spans;
    for (const TRect& r : drawn_) {
        const QRect part = QRect(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top) & area;
        if (!part.isEmpty()) spans.push_back(part);
    }
    if (drawnOverflow_ || drawn_.empty()) spans.assign(1, area);
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const std::uint32_t* rowA = pictures.RowA(y);
        const std::uint32_t* rowB = pictures.RowB(y);
        Box* tileRow = &tiles[static_cast<std::size_t>((y - area.top()) / kTile) * columns];
        for (const QRect& span : spans) {
            if (y < span.top() || y > span.bottom()) continue;
            const int left = span.left();
            const int right = span.right() + 1;
            if (std::memcmp(rowA + left, rowB + left, static_cast<std::size_t>(right - left) * 4) == 0) continue;
            for (int c = (left - area.left()) / kTile; c < columns; ++c) {
                const int tileLeft = area.left() + c * kTile;
                if (tileLeft >= right) break;
                const int from = std::max(tileLeft, left);
                const int width = std::min(tileLeft + kTile, right) - from;
                const std::uint32_t* a = rowA + from;
                const std::uint32_t* b = rowB + from;
                if (std::memcmp(a, b, static_cast<std::size_t>(width) * 4) == 0) continue;
                int first = 0;
                while (a[first] == b[first]) ++first;
                int last = width - 1;
                while (a[last] == b[last]) --last;
                tileRow[c].Add({from + first, y, from + last, y});
                any = true;
            }
        }
    }
    if (!any) return;
    // Each group of touching tiles with changes is one part, told as the box of its changed pixels.
    std::vector<int> stack;
    for (int start = 0; start < columns * rows; ++start) {
        if (tiles[static_cast<std::size_t>(start)].Empty()) continue;
        Box part;
        stack.push_back(start);
        while (!stack.empty()) {
            const int at = stack.back();
            stack.pop_back();
            Box& box = tiles[static_cast<std::size_t>(at)];
            if (box.Empty()) continue;
            part.Add(box);
            box = {};
            const int r = at / columns, c = at % columns;
            for (int dr = -1; dr <= 1; ++dr) {
                for (int dc = -1; dc <= 1; ++dc) {
                    const int nr = r + dr, nc = c + dc;
                    if (nr >= 0 && nr < rows && nc >= 0 && nc < columns &&
                        !tiles[static_cast<std::size_t>(nr) * columns + nc].Empty())
                        stack.push_back(nr * columns + nc);
                }
            }
        }
        TakeIntoShown(QRect(QPoint(part.left, part.top), QPoint(part.right, part.bottom)));
        if (changed_) changed_({part.left, part.top, part.right + 1, part.bottom + 1});
    }
}

void CanvasChanges::Changed(const TRect& rect)
{
    if (!changed_) return;
    if (updateDepth_ > 0) {
        if (pending_.Right <= pending_.Left) {
            pending_ = rect;
        } else {
            pending_ = {std::min(pending_.Left, rect.Left), std::min(pending_.Top, rect.Top),
                        std::max(pending_.Right, rect.Right), std::max(pending_.Bottom, rect.Bottom)};
        }
        if (skipUnchanged_) NoteDrawn(rect);
        return;
    }
    // Outside an update every call is told at once; what it drew is then shown.
    if (skipUnchanged_) TakeIntoShown(QRect(rect.Left, rect.Top, rect.Right - rect.Left, rect.Bottom - rect.Top));
    changed_(rect);
}
