/*
 * Keeps the grid's texts row by row in one vector: with 5 columns, cell (2, 1) is element 1 * 5 +
 * 2 = 7.
 */
#include "platform/vcl/string_grid.h"



TStringGrid::TStringGrid(TComponent* owner, int colCount, int rowCount)
    : TComponent(owner), cols_(colCount), rows_(rowCount), cells_(static_cast<std::size_t>(colCount * rowCount))
{
}

std::string& TStringGrid::Cells(int col, int row) { return cells_.at(static_cast<std::size_t>(row * cols_ + col)); }
const std::string& TStringGrid::Cells(int col, int row) const
{
    return cells_.at(static_cast<std::size_t>(row * cols_ + col));
}
