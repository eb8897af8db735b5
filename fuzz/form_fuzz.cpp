// The request body through the field loop to form_entries, Home and Key,
// held against the reading of reference_form.hpp: every entry, the key and
// the home, and each decoding helper on each raw field.
//
// Input: a byte choosing the count given to the reader, a byte limiting
// every read (0: no limit), a growth byte, then the body. A growth byte from
// 0xF8 to 0xFB repeats the body to over 100, 200, 300 or 400 KB, so that
// fields fill one block of the reader's storage after another; from 0xFC up it puts a run longer
// than a field buffer step into the middle of the body, so that one field grows. With growth the
// read limit counts in KiB.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/streams.hpp"
#include "form/form_reader.hpp"
#include "fuzz_support.hpp"
#include "reference_form.hpp"

namespace {

using kavrel_fuzz::require;
namespace reference = kavrel_fuzz::reference;

// The count the reader is given, never 0 (read_form does not read then):
// -1, the body's length, a shorter one, or one beyond the end of input.
std::int64_t choose_count(std::uint8_t choice, std::size_t body_size) {
  auto size = static_cast<std::int64_t>(body_size);
  switch (choice & 3) {
    case 0:
      return -1;
    case 1:
      return size > 0 ? size : 1;
    case 2:
      return 1 + (choice >> 2) % (size > 0 ? size : 1);
    default:
      return size + 1 + (choice >> 2);
  }
}

std::string grown_body(std::string body, std::uint8_t grow) {
  if (grow >= 0xFC) {
    static constexpr char fills[] = {'x', '%', '+', '='};
    body.insert(body.size() / 2, kavrel::field_block_room + 1, fills[grow & 3]);
  } else if (grow >= 0xF8 && !body.empty()) {
    std::size_t goal = kavrel::field_block_room * (grow - 0xF7u) + 1;
    std::string unit = body;
    while (body.size() < goal) body += unit;
  }
  return body;
}

// Each helper on one raw field, against the reference's step.
void check_helpers(const std::string& raw) {
  std::string text = raw.substr(0, raw.find('\0'));
  std::string work = text;
  kavrel::decode_plus_signs(work.data());
  require(work == reference::decode_plus_signs(text), "decode_plus_signs turns + into spaces");
  std::string plain = work;
  kavrel::decode_percent_escapes(work.data());
  std::string decoded = reference::decode_percent_escapes(plain);
  require(std::string_view(work.c_str()) == decoded, "decode_percent_escapes decodes escapes");
  std::string cut = work.c_str();
  cut.push_back('\0');  // the room a text without "=" needs for its empty value
  kavrel::split_text parts = kavrel::split_at_first(cut.data(), '=');
  reference::field split = reference::split_at_first_equals(decoded);
  require(split.name == parts.head && split.value == parts.rest,
          "split_at_first splits at the first =");
}

// Every byte escaped in both cases of hexadecimal digits decodes to itself.
void check_round_trip(const std::string& raw) {
  std::string text = raw.substr(0, raw.find('\0'));
  static constexpr char digits[] = "0123456789ABCDEF0123456789abcdef";
  std::string escaped;
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto byte = static_cast<unsigned char>(text[i]);
    std::size_t set = (i % 2) * 16;
    escaped += '%';
    escaped += digits[set + byte / 16];
    escaped += digits[set + byte % 16];
  }
  kavrel::decode_percent_escapes(escaped.data());
  require(escaped.c_str() == text, "escaped bytes decode to themselves");
}

// Every pair of neighbouring bytes of the body as an escape, so that each
// byte an input holds is also decoded behind a "%": the program's decoding
// against the reference's, pair by pair and as one text.
void check_escape_pairs(std::string_view body) {
  body = body.substr(0, 4096);
  for (std::size_t start : {std::size_t{0}, std::size_t{1}}) {
    std::string escapes;
    for (std::size_t at = start; at + 1 < body.size(); at += 2) {
      auto first = static_cast<unsigned char>(body[at]);
      auto second = static_cast<unsigned char>(body[at + 1]);
      require(kavrel::hex_pair_to_byte(first, second) ==
                  static_cast<unsigned char>(16 * reference::hex_value(first) +
                                             reference::hex_value(second)),
              "hex_pair_to_byte gives 16 times the first value and the second");
      if (first == '\0' || second == '\0') continue;  // a raw zero would end the text
      escapes += '%';
      escapes += body.substr(at, 2);
    }
    std::string decoded = reference::decode_percent_escapes(escapes);
    kavrel::decode_percent_escapes(escapes.data());
    require(std::string_view(escapes.c_str()) == decoded,
            "a text of escapes decodes escape by escape");
  }
}

void check_home_and_key(const reference::form& expected) {
  const std::string& key = expected.key;
  bool key_fits = key.size() <= kavrel::form_key.room;
  require(kavrel::form_key.overlong() == !key_fits &&
              kavrel::form_key.view() == std::string_view(key).substr(0, kavrel::form_key.room),
          "form_key is the last non-empty Key value, marked over-long when it does not fit");
  bool home_fits = expected.home.size() <= kavrel::home_dir.room;
  require(
      !kavrel::home_dir.overlong() && kavrel::home_dir.view() == (home_fits ? expected.home : ""),
      "home_dir is the last non-empty Home value, or empty when it cannot be a home");
}

void check_content_length(std::string_view body) {
  std::string text(body.substr(0, 64));
  text = text.substr(0, text.find('\0'));
  require(kavrel::detail::parse_content_length(text.c_str()) == reference::content_length(text),
          "CONTENT_LENGTH is read as a decimal integer");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kavrel_fuzz::input_reader input(data, size);
  std::uint8_t count_choice = input.byte();
  std::size_t chunk = input.byte();
  std::uint8_t grow = input.byte();
  std::string body = grown_body(std::string(input.rest()), grow);
  if (grow >= 0xF8) chunk *= 1024;
  std::int64_t count = choose_count(count_choice, body.size());
  check_content_length(body);
  check_escape_pairs(body);

  kavrel_fuzz::memory_file file(body);
  {
    kavrel_fuzz::short_reads reads(chunk);
    kavrel::in_stream in(file.fd());
    kavrel::detail::read_form_fields(in, count);
  }
  kavrel::detail::take_home_and_key();

  reference::form expected = reference::read_form(body, count);
  std::vector<std::string> raw_fields = reference::cut_fields(body, count);
  require(kavrel::form_entries.size() == expected.fields.size(), "one entry for each field cut");
  require(kavrel::last_entry_index + 1 == static_cast<std::int64_t>(expected.fields.size()),
          "last_entry_index is the last slot filled");
  auto next_entry = kavrel::form_entries.begin();
  for (std::size_t i = 0; i < expected.fields.size(); ++i, ++next_entry) {
    const kavrel::form_entry entry = *next_entry;
    require(expected.fields[i] == reference::field{entry.name, entry.value},
            "each entry is its field decoded");
    // A grown body repeats its fields; their first ones show the helpers.
    if (i < 256 && raw_fields[i].size() <= 4096) {
      check_helpers(raw_fields[i]);
      check_round_trip(raw_fields[i]);
    }
  }
  check_home_and_key(expected);
  kavrel::detail::release_form_entries();
  return 0;
}
