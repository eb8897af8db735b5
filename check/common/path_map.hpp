// kavrel-check: --map LIVE=CANDIDATE: while the map is followed, a path
// under LIVE (LIVE itself, or below it) is read under CANDIDATE instead;
// every file of kavrel-check and of the core's opens goes through it.
#pragma once

#include <string>
#include <string_view>

namespace kavrel::check {

void set_path_map(const std::string& live, const std::string& candidate);
void follow_path_map(bool followed);
bool path_map_followed();
std::string mapped_path(std::string_view path);
// "files under 'LIVE' read from 'CANDIDATE'".
std::string map_text();

}  // namespace kavrel::check
