// The users file matched against the client: REMOTE_HOST or REMOTE_ADDR to
// remote_identity, then the whole of decide_access on a users file.
//
// Input: a byte choosing which variables are set, a byte limiting every
// read (0: no limit), the value of REMOTE_HOST and that of REMOTE_ADDR as
// texts of up to 300 bytes, then the users file.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "access/host_match.hpp"
#include "access/rule_lookup.hpp"
#include "fuzz_support.hpp"

namespace {

using kavrel_fuzz::require;

// Sets or removes one variable; a value is cut at a zero byte, as the
// environment holds it. The entry lives in `entry`, since setenv would
// keep every value it was ever given.
template <std::size_t Size>
std::string set_variable(char (&entry)[Size], const char* name, bool defined,
                         std::string_view value) {
  std::string text(value.substr(0, value.find('\0')));
  unsetenv(name);
  if (defined) {
    std::string whole = std::string(name) + "=" + text;
    require(whole.size() < Size, "the entry fits its room");
    whole.copy(entry, whole.size());
    entry[whole.size()] = '\0';
    putenv(entry);
  }
  return text;
}

// Whether t occurs in s, found by a plain scan; -1 or the first position.
long first_position(std::string_view s, std::string_view t) {
  if (s.empty() || t.empty()) return -1;
  auto at = std::search(s.begin(), s.end(), t.begin(), t.end());
  return at == s.end() ? -1 : static_cast<long>(at - s.begin());
}

void check_find_substring(std::string_view s, std::string_view t) {
  require(kavrel::find_substring(s, t) == first_position(s, t),
          "find_substring gives the first position of t in s");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kavrel_fuzz::input_reader input(data, size);
  std::uint8_t defined = input.byte();
  std::size_t chunk = input.byte();
  static char host_entry[320];
  static char addr_entry[320];
  std::string host = set_variable(host_entry, "REMOTE_HOST", defined & 1, input.text(300));
  std::string addr = set_variable(addr_entry, "REMOTE_ADDR", defined & 2, input.text(300));
  std::string_view contents = input.rest();

  kavrel_fuzz::memory_file file(contents);
  std::string path = file.path();
  kavrel::users_path.assign(path);
  kavrel::access_decision decision;
  {
    kavrel_fuzz::short_reads reads(chunk);
    decision = kavrel::decide_access();
  }

  std::string identity = (defined & 1) ? host : (defined & 2) ? addr : std::string();
  bool fits = identity.size() <= kavrel::remote_identity.room;
  require(kavrel::remote_identity.overlong() == !fits &&
              kavrel::remote_identity.view() == std::string_view(identity).substr(0, 255),
          "remote_identity is REMOTE_HOST when defined, else REMOTE_ADDR");

  bool contained = false;
  for (std::string_view pattern : kavrel_fuzz::split_tokens(contents)) {
    check_find_substring(identity, pattern);
    check_find_substring(pattern, identity);
    contained = contained || first_position(identity, pattern) >= 0 ||
                first_position(pattern, identity) >= 0;
  }
  bool granted = decision == kavrel::access_decision::granted;
  require(granted == (fits && contained), "a pattern grants only by containment, and always so");
  return 0;
}
