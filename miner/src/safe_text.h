// Outside texts (engine and server messages, echoed arguments) made into one
// short plain line before they reach the terminal, by the same filter the
// desktop's screens use.
#pragma once

#include <optional>
#include <string>

namespace tamsel::miner {

std::string cleanLine(const std::optional<std::string> &text);

} // namespace tamsel::miner
