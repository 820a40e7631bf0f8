// Text from a file or a registry value made safe to print: a scenario's bytes cannot send
// control sequences to the terminal, and a message that quotes a file stays on its line.
#pragma once

#include <string>
#include <string_view>

namespace qormini::sim {

// Printable ASCII as itself, every other byte as \xNN.
std::string Printable(std::string_view bytes);

// Control characters as \xNN and every other byte (UTF-8 included) as itself.
std::string OneLine(std::string_view text);

}  // namespace qormini::sim
