// A column of the browse grid: a heading and a data block, with optional
// colours: `defColor` {normal, selected} entries of the grid's colour
// table, or `colorBlock`, which chooses them per cell from its value.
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
};

}  // namespace kuvo::grid
