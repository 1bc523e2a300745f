// Outside texts (engine and server messages, echoed arguments) made into one
// short plain line before they reach the terminal: invisible and
// direction-changing characters dropped, control characters made blanks,
// whitespace folded, at most 200 UTF-16 units and "…"; nothing left gives
// "no details".
#pragma once

#include <optional>
#include <string>

namespace tamsel::miner {

std::string cleanLine(const std::optional<std::string> &text);

} // namespace tamsel::miner
