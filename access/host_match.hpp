// Deciding from the client's host name or address and the users file.
#pragma once

#include <string_view>

#include "base/rooms.hpp"
#include "base/streams.hpp"

namespace kavrel {

enum class access_decision { denied, granted };

// REMOTE_HOST when defined (even empty), otherwise REMOTE_ADDR.
extern identity_text remote_identity;

// Sets remote_identity from the environment.
void choose_remote_identity();

// Whether any pattern can grant the identity: a cut identity could be
// granted by a pattern that does not hold the real one, and an empty one
// matches nothing.
bool identity_can_match(const identity_text& identity);

// Phase 3: granted when a pattern of the users file and remote_identity
// contain one another. An over-long identity, an empty one and a users file
// that cannot be opened are denied.
access_decision decide_access();

// The matching of decide_access: granted at the first pattern read from
// `in` that and remote_identity contain one another.
access_decision match_users_file(in_stream& in);

// Position of the first occurrence of t in s; -1 when there is none or
// either text is empty.
long find_substring(std::string_view s, std::string_view t);

// Whether the pattern and the identity contain one another.
bool pattern_matches(std::string_view identity, std::string_view pattern);

}  // namespace kavrel
