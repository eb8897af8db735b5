// A line of the access log written by the request program from a key and a
// client, and the log line's reader (access/log_line) on it: the writer
// held against the reader of the same module.
//
// Input: the key and the client (texts of up to 80 and 300 bytes), then a
// byte whose lowest bit grants.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "access/access_log.hpp"
#include "access/host_match.hpp"
#include "access/log_line.hpp"
#include "access/rule_lookup.hpp"
#include "access/tokens.hpp"
#include "check_support.hpp"
#include "form/form_reader.hpp"
#include "fuzz_support.hpp"

namespace {

using kavrel_fuzz::require;

void check_written_line(kavrel_fuzz::input_reader& input) {
  std::string key(input.text(80));
  std::string client(input.text(300));
  bool granted = input.byte() & 1;
  // A key as a rule holds it: a token of the start-up file that fits.
  key = key.substr(0, key.find('\0'));
  for (char& c : key) {
    if (kavrel::is_token_separator(static_cast<unsigned char>(c))) c = '_';
  }
  if (key.empty() || key.size() > kavrel::key_room) key.assign(1, 'k');
  client = client.substr(0, client.find('\0'));

  kavrel_fuzz::memory_file log;
  kavrel::form_key.assign(key);
  kavrel::remote_identity.assign(client);
  kavrel::log_path.assign(log.path());
  std::time_t before = std::time(nullptr);
  kavrel::write_access_log(granted ? kavrel::access_decision::granted
                                   : kavrel::access_decision::denied);
  std::time_t after = std::time(nullptr);
  std::string line = log.contents();
  require(line.ends_with('\n'), "a line of the log ends with a line feed");
  line.pop_back();
  require(std::none_of(line.begin(), line.end(),
                       [](char c) { return (c >= 0x00 && c <= 0x1F) || c == 0x7F; }),
          "no control byte stands raw in a line: it is always one request");
  for (std::size_t at = line.find('\xc2'); at != std::string::npos;
       at = line.find('\xc2', at + 1)) {
    require(at + 1 == line.size() || (static_cast<unsigned char>(line[at + 1]) & 0xE0) != 0x80,
            "no C1 control stands raw in a line");
  }
  // Inside the fields every backslash begins an escape, and no double
  // quote stands raw: the fields never hold the separator.
  std::string_view separator = kavrel::log_field_separator;
  std::string_view end = granted ? kavrel::log_granted_end : kavrel::log_denied_end;
  std::string_view fields = std::string_view(line).substr(
      1, line.size() - separator.size() - kavrel::date_room - end.size());
  require(std::count(fields.begin(), fields.end(), '"') == 2,
          "the double quotes of the key and the client are the separator's");
  for (std::size_t at = 0; at < fields.size(); ++at) {
    if (fields[at] == '\\') {
      require(fields.substr(at + 1, 1) == "x", "a backslash in a field begins an escape");
    }
  }

  kavrel::log_line_fields read;
  require(kavrel::read_log_line(line, read) == kavrel::log_line_fault::none,
          "every line the program writes is read");
  // The client as the line shows it: an over-long one cut, with its mark.
  std::string shown_client(kavrel::remote_identity.view());
  if (kavrel::remote_identity.overlong()) shown_client += kavrel::overlong_mark;
  std::string room;
  std::string read_key(kavrel::unescape_log_field(read.key, kavrel::log_field::key, room));
  std::string read_client(kavrel::unescape_log_field(read.client, kavrel::log_field::client, room));
  require((read.verdict == kavrel::access_decision::granted) == granted && read_key == key &&
              read_client == shown_client,
          "the line read gives back the key, the client and the verdict exactly");
  require(read.date == kavrel::format_log_date(before).view() ||
              read.date == kavrel::format_log_date(after).view(),
          "the line read gives back its date");
  require(read.time && (read.seconds == before || read.seconds == after),
          "the date read gives back its time, the clock being on UTC");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kavrel_fuzz::run_in_utc();
  kavrel_fuzz::input_reader input(data, size);
  check_written_line(input);
  return 0;
}
