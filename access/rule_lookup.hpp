// The fixed locations, the accepted homes and the lookup of the access rule
// in the start-up file.
#pragma once

#include <string_view>

#include "driver/streams.hpp"
#include "driver/text_buffer.hpp"

namespace kavrel {

inline constexpr std::string_view start_up_file_location = "/dormast/conf/kavrel.ini";
inline constexpr std::string_view access_log_location = "/dormast/log/kavrel.log";

// Longest accepted home: room for the longer location behind it.
inline constexpr std::size_t accepted_home_room = 255 - start_up_file_location.size();

extern text_buffer<255> start_up_path;
extern text_buffer<255> log_path;
extern text_buffer<255> users_path;
extern text_buffer<255> ok_page_path;
extern text_buffer<255> not_ok_page_path;

// The file whose tokens are the accepted homes; fixed when the program is
// built, never taken from a request.
extern const char* accepted_homes_file;

// Whether `home` is a token of the accepted homes file. Entries longer than
// accepted_home_room are never accepted; a missing file accepts nothing.
bool is_accepted_home(std::string_view home);

// Sets start_up_path and log_path below `prefix`, joined unchanged.
void build_locations(std::string_view prefix);

// Phase 2. Returns only when the rule of form_key was found and its three
// files could be opened; every fault ends the process through its page.
void find_access_rule();

// Reads rules from the start-up file four tokens at a time until the one
// whose key is form_key, filling the three path buffers. A group short of
// tokens keeps the earlier group's values in the fields it lacks. True when
// a rule matched.
bool read_access_rules(in_stream& in);

// Opens a path held in a buffer; an over-long path cannot be opened.
int open_path(const text_buffer<255>& path);

}  // namespace kavrel
