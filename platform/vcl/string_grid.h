#pragma once
// A grid of texts. UI thread only.
#include <string>
#include <vector>

#include "platform/vcl/component.h"

// A table of texts addressed as (column, row). The program keeps it hidden.
class TStringGrid : public TComponent {
public:
    explicit TStringGrid(TComponent* owner, int colCount = 5, int rowCount = 5);
    int ColCount() const { return cols_; }
    int RowCount() const { return rows_; }
    std::string& Cells(int col, int row);
    const std::string& Cells(int col, int row) const;

private:
    int cols_, rows_;
    std::vector<std::string> cells_;
};
