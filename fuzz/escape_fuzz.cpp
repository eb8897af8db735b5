// Values escaped where they are written: into error pages for HTML, and
// into the key and the client of the access log's line, which the line's
// reader must give back exactly.
//
// Input: a byte choosing how full the output buffer is before the value
// comes, so that escapes straddle its refill (its lowest bits also choose
// the line's verdict and date), then the value.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "access/log_line.hpp"
#include "access/tokens.hpp"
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

// The value as the client and, made a key as a rule holds one, as the
// key of a line: the line read back gives back both, and its verdict and
// date; and no line, whatever it holds, is read past its end.
void check_log_fields(std::string_view value, unsigned choice) {
  std::string key(value.substr(0, kavrel::key_room));
  std::replace_if(
      key.begin(), key.end(),
      [](char c) { return kavrel::is_token_separator(static_cast<unsigned char>(c)); }, '_');
  if (key.empty()) key.assign(1, 'k');
  kavrel::key_text key_text;
  kavrel::identity_text client_text;
  key_text.assign(key);
  client_text.assign(value);
  auto verdict = choice & 1 ? kavrel::access_decision::granted : kavrel::access_decision::denied;
  std::string_view date = choice & 2 ? kavrel::unknown_log_date : "Tue Feb 29 08:05:09 2000";
  kavrel::log_line line = kavrel::format_log_line(key_text, client_text, date, verdict);
  require(!line.overlong(), "a line has room for every key and client");
  kavrel::log_line_fields fields;
  require(kavrel::read_log_line(line.view().substr(0, line.size() - 1), fields) ==
              kavrel::log_line_fault::none,
          "every line written is read");
  std::string key_bytes, client_bytes, shown(client_text.view());
  if (client_text.overlong()) shown += kavrel::overlong_mark;
  require(kavrel::unescape_log_field(fields.key, kavrel::log_field::key, key_bytes) == key &&
              kavrel::unescape_log_field(fields.client, kavrel::log_field::client, client_bytes) ==
                  shown,
          "the key and the client read back exactly");
  require(fields.verdict == verdict && fields.date == date &&
              fields.time.has_value() == (date != kavrel::unknown_log_date),
          "the verdict and the date read back");
  if (kavrel::read_log_line(value, fields) == kavrel::log_line_fault::none) {
    std::string_view end = fields.verdict == kavrel::access_decision::granted
                               ? kavrel::log_granted_end
                               : kavrel::log_denied_end;
    end.remove_suffix(1);  // the line feed
    std::size_t date_at = value.size() - end.size() - kavrel::date_room;
    require(!fields.key.empty() && fields.key.data() == value.data() + 1 && value.ends_with(end) &&
                fields.date.data() == value.data() + date_at,
            "a line read holds its fields where they stand");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kavrel_fuzz::input_reader input(data, size);
  std::size_t room_left = input.byte();
  std::string_view value = input.rest();
  check_log_fields(value, static_cast<unsigned>(room_left));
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
