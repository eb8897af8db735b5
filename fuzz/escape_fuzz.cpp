// Values written into error pages, escaped for HTML.
//
// Input: a byte choosing how full the output buffer is before the value
// comes, so that escapes straddle its refill, then the value.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/streams.hpp"
#include "fuzz_support.hpp"
#include "reply/reply.hpp"

namespace {

using kavrel_fuzz::require;

// The value back from its escaped form, or a broken property.
std::string unescape(std::string_view escaped) {
  static constexpr std::string_view refs[][2] = {
      {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}};
  std::string value;
  while (!escaped.empty()) {
    char byte = escaped.front();
    require(byte != '<' && byte != '>' && byte != '"', "no raw <, > or \" is written");
    if (byte != '&') {
      value += byte;
      escaped.remove_prefix(1);
      continue;
    }
    bool known = false;
    for (const auto& ref : refs) {
      if (escaped.substr(0, ref[0].size()) == ref[0]) {
        value += ref[1];
        escaped.remove_prefix(ref[0].size());
        known = true;
        break;
      }
    }
    require(known, "every & written starts a character reference");
  }
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kavrel_fuzz::input_reader input(data, size);
  std::size_t room_left = input.byte();
  std::string_view value = input.rest();
  const std::string filler(65536 - room_left, 'x');

  kavrel_fuzz::memory_file file;
  {
    kavrel::out_stream out(file.fd());
    out.put(filler);
    kavrel::put_html_escaped(out, value);
    out.flush();
  }
  std::string written = file.contents();
  require(written.substr(0, filler.size()) == filler, "what stood before the value stays");
  std::string_view escaped = std::string_view(written).substr(filler.size());
  std::size_t grown = 0;
  for (char byte : value) {
    grown += byte == '&' ? 4 : byte == '<' || byte == '>' ? 3 : byte == '"' ? 5 : 0;
  }
  require(escaped.size() == value.size() + grown, "only &, <, > and \" are replaced");
  require(unescape(escaped) == value, "the escaped value reads back as the value");
  return 0;
}
