// kavrel-check's JSON writer: a document built from the input, written and
// read back whole by a strict parser.
//
// Input: the choices that build the document, front to back.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "check/common/json.hpp"
#include "check_support.hpp"
#include "fuzz_support.hpp"

namespace {

using kavrel_fuzz::json_value;
using kavrel_fuzz::read_json;
using kavrel_fuzz::require;
namespace check = kavrel::check;

// Builds the tree depth first, taking bytes from the input as it goes, so the same input gives the
// same tree. One choice byte sets the kind and also the child count or the flag.
json_value make_value(kavrel_fuzz::input_reader& input, int depth) {
  json_value v;
  std::uint8_t choice = input.byte();
  // From depth 6 on only kinds 2 to 5 are possible, none of which has children, so the recursion
  // ends whatever the input holds.
  int kind = depth >= 6 ? 2 + choice % 4 : choice % 6;
  switch (kind) {
    case 0:
    case 1: {
      v.type = kind == 0 ? json_value::kind::object : json_value::kind::array;
      // Zero to five children. A choice of 30 at depth 0 gives 30 % 6 = 0, an object, and (30 >>
      // 3) % 6 = 3 members.
      for (int n = (choice >> 3) % 6; n > 0; --n) {
        if (kind == 0) {
          // Read in its own statement: as arguments of one call, name and value could be taken
          // from the input in either order.
          std::string name(input.text(20));
          v.members.emplace_back(name, make_value(input, depth + 1));
        } else {
          v.elements.push_back(make_value(input, depth + 1));
        }
      }
      return v;
    }
    case 2:
      v.type = json_value::kind::string;
      v.text = input.text(40);
      return v;
    case 3: {
      v.type = json_value::kind::number;
      std::uint64_t bits = 0;
      for (int i = 0; i < 8; ++i) bits = bits << 8 | input.byte();
      // All 64 bits are used, so negative numbers and both extremes occur; eight 0xFF bytes give
      // -1.
      v.number = static_cast<long long>(bits);
      return v;
    }
    case 4:
      v.type = json_value::kind::boolean;
      // The top bit, so 130 (130 % 6 = 4) is true and 4 is false.
      v.flag = choice & 0x80;
      return v;
    default:
      return v;
  }
}

// Walks the tree in the order make_value built it; separators are left to the writer.
void write_value(check::json_writer& json, const json_value& v) {
  switch (v.type) {
    case json_value::kind::object:
      json.begin_object();
      for (const auto& [name, member] : v.members) {
        json.key(name);
        write_value(json, member);
      }
      json.end_object();
      return;
    case json_value::kind::array:
      json.begin_array();
      for (const json_value& element : v.elements) write_value(json, element);
      json.end_array();
      return;
    case json_value::kind::string:
      json.string(v.text);
      return;
    case json_value::kind::number:
      json.number(v.number);
      return;
    case json_value::kind::boolean:
      json.boolean(v.flag);
      return;
    case json_value::kind::null:
      json.null();
      return;
  }
}

void check_json(kavrel_fuzz::input_reader& input) {
  json_value tree = make_value(input, 0);
  check::json_writer json;
  write_value(json, tree);
  std::string text = json.finish();
  require(text.ends_with('\n'), "a JSON document ends with a line feed");
  std::optional<json_value> back = read_json(text);
  // Must stand before the comparison, which dereferences back.
  require(back.has_value(), "the writer writes JSON");
  require(*back == tree, "the JSON read back is the document written");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kavrel_fuzz::run_in_utc();
  kavrel_fuzz::input_reader input(data, size);
  check_json(input);
  // libFuzzer expects 0; a failed check is reported through require, not here.
  return 0;
}
