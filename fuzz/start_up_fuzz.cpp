// The start-up file: its tokens, the lookup of the rule for a form key, and
// the accepted homes file read with the same tokenizer.
//
// Input: a byte limiting every read (0: no limit), the form key as a text
// of up to 300 bytes, then the file.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "access/rule_lookup.hpp"
#include "access/tokens.hpp"
#include "base/streams.hpp"
#include "form/form_reader.hpp"
#include "fuzz_support.hpp"

namespace {

using kavrel_fuzz::require;

// The text of the reader's current token, gathered from its pieces.
std::string token_text(kavrel::token_reader& tokens) {
  std::string text;
  for (std::string_view piece = tokens.piece(); !piece.empty(); piece = tokens.piece()) {
    text += piece;
  }
  return text;
}

void check_tokens(const kavrel_fuzz::memory_file& file,
                  const std::vector<std::string_view>& expected) {
  kavrel::in_stream in(file.fd());
  kavrel::token_reader tokens(in);
  std::size_t count = 0;
  while (tokens.next()) {
    std::string token = token_text(tokens);
    require(count < expected.size(), "no more tokens than runs of token bytes");
    require(token == expected[count], "each token is its run, up to a zero byte");
    ++count;
  }
  require(count == expected.size(), "every run of token bytes is a token");
}

// The same tokens read with their lines: a token stands on the line after
// as many line feeds as come before it.
void check_token_lines(const kavrel_fuzz::memory_file& file, std::string_view contents,
                       const std::vector<std::string_view>& expected) {
  require(lseek(file.fd(), 0, SEEK_SET) == 0, "the file is rewound");
  kavrel::in_stream in(file.fd());
  kavrel::token_reader tokens(in, kavrel::line_counting::on);
  std::size_t count = 0;
  while (tokens.next()) {
    std::size_t line = tokens.line();
    std::string token = token_text(tokens);
    require(count < expected.size() && token == expected[count], "lines change no token");
    auto start = static_cast<std::size_t>(expected[count].data() - contents.data());
    std::string_view before = contents.substr(0, start);
    require(line == 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n')),
            "a token's line is one more than the line feeds before it");
    ++count;
  }
  require(count == expected.size(), "lines lose no token");
}

// What a path buffer must hold after the lookup: the token, cut to the
// room and marked over-long when it does not fit.
void check_buffer(const kavrel::path_text& buffer, std::string_view token) {
  bool fits = token.size() <= buffer.room;
  require(buffer.overlong() == !fits && buffer.view() == token.substr(0, buffer.room),
          "a path buffer holds the field read last");
}

// The rule lookup on the token list: rules of four, each field of a short
// last group keeping the value it had.
void check_lookup(bool matched, const std::vector<std::string_view>& tokens) {
  std::string_view fields[3] = {};
  bool expect_match = false;
  for (std::size_t at = 0; at < tokens.size(); at += 4) {
    for (std::size_t f = 0; f < 3 && at + 1 + f < tokens.size(); ++f)
      fields[f] = tokens[at + 1 + f];
    std::string_view key = tokens[at];
    if (!kavrel::form_key.overlong() && key.size() <= 67 && key == kavrel::form_key.view()) {
      expect_match = true;
      break;
    }
  }
  require(matched == expect_match, "a rule matches exactly when its key is the form key");
  check_buffer(kavrel::users_path, fields[0]);
  check_buffer(kavrel::ok_page_path, fields[1]);
  check_buffer(kavrel::not_ok_page_path, fields[2]);
}

void check_accepted_home(const kavrel_fuzz::memory_file& file, std::string_view home,
                         const std::vector<std::string_view>& tokens) {
  std::string path = file.path();
  bool accepted = kavrel::is_accepted_home(home, path.c_str());
  bool listed = false;
  for (std::string_view token : tokens) {
    listed = listed || (token == home && token.size() <= kavrel::accepted_home_room);
  }
  require(accepted == (!home.empty() && listed), "a home is accepted only when listed");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kavrel_fuzz::input_reader input(data, size);
  std::size_t chunk = input.byte();
  std::string_view key = input.text(300);
  key = key.substr(0, key.find('\0'));  // a decoded field ends at a zero byte
  std::string_view contents = input.rest();
  std::vector<std::string_view> tokens = kavrel_fuzz::split_tokens(contents);

  kavrel_fuzz::memory_file file(contents);
  kavrel_fuzz::short_reads reads(chunk);
  check_tokens(file, tokens);
  check_token_lines(file, contents, tokens);

  kavrel::form_key.assign(key);
  kavrel::users_path.clear();
  kavrel::ok_page_path.clear();
  kavrel::not_ok_page_path.clear();
  require(lseek(file.fd(), 0, SEEK_SET) == 0, "the file is rewound");
  bool matched;
  {
    kavrel::in_stream in(file.fd());
    matched =
        kavrel::detail::read_access_rules(in, kavrel::form_key, kavrel::users_path,
                                          kavrel::ok_page_path, kavrel::not_ok_page_path) != 0;
  }
  check_lookup(matched, tokens);
  check_accepted_home(file, key, tokens);
  return 0;
}
