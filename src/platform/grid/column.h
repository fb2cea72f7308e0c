// A column of the browse grid: a heading and a data block, with optional
// colours: `defColor` {normal, selected} entries of the grid's colour
// table, or `colorBlock`, which chooses them per cell from its value;
// `width` for values whose width changes (record numbers).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "platform/grid/data_block.h"

namespace kuvo::grid {

using ColourPair = std::pair<int, int>;

class Column {
 public:
  Column(std::string text, DataBlock data) : heading(std::move(text)), block(std::move(data)) {}

  std::string heading;
  DataBlock block;
  std::optional<ColourPair> defColor;
  std::function<ColourPair(const Value&)> colorBlock;
  // The cells a value needs, asked at every full redraw; empty: the width
  // of the field, or of the value on the current row.
  std::function<int()> width;
  // Text values right-aligned, as numbers always are.
  bool alignRight = false;
};

}  // namespace kuvo::grid
