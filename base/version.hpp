// The program's name and version text, shown by `kavrel -v` and
// `kavrel-check --version`; CMake reads the version from this line.
#pragma once

namespace kavrel {

inline constexpr const char* program_name = "KAVREL";
inline constexpr const char* program_version = "0.1-ab";

}  // namespace kavrel
