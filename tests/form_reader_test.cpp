// Reading and decoding the form body.
#include "form/form_reader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace kavrel {
namespace {

// A descriptor reading `contents` from its start.
int fd_with(const std::string& contents) {
  int fd = memfd_create("body", 0);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(write(fd, contents.data(), contents.size()), static_cast<ssize_t>(contents.size()));
  lseek(fd, 0, SEEK_SET);
  return fd;
}

// The fields kept, in order.
std::vector<std::pair<std::string, std::string>> entries() {
  std::vector<std::pair<std::string, std::string>> all;
  for (form_entry e : form_entries) all.emplace_back(e.name, e.value);
  return all;
}

std::string decoded(std::string text) {
  decode_plus_signs(text.data());
  decode_percent_escapes(text.data());
  return text.c_str();
}

TEST(HexPair, ValuesOfAnyBytes) {
  struct {
    char a, b;
    unsigned char out;
  } cases[] = {
      {'4', '1', 0x41}, {'f', 'F', 0xFF}, {'F', 'f', 0xFF}, {'0', '0', 0x00}, {'z', 'z', 'S'},
      {'G', '0', 0x00}, {'2', 'B', '+'},  {'2', '6', '&'},  {'%', '%', 'E'},  {'\x80', '0', 0x00},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hex_pair_to_byte(static_cast<unsigned char>(c.a), static_cast<unsigned char>(c.b)),
              c.out)
        << c.a << c.b;
  }
}

TEST(Decoding, PlusSignsThenEscapes) {
  struct {
    std::string in, out;
  } cases[] = {
      {"a+b%2Bc", "a b+c"}, {"%2541", "%41"},
      {"%zz", "S"},         {"x%G0y", "x"},
      {"abc%00def", "abc"}, {"ab%", "ab%"},
      {"ab%4", "ab%4"},     {"%", "%"},
      {"%%41", "T1"},       {"%e4%C3%a4", "\xe4\xc3\xa4"},
      {"++", "  "},         {"", ""},
      {"%26%3D", "&="},     {"%4", "%4"},
  };
  for (const auto& c : cases) EXPECT_EQ(decoded(c.in), c.out) << c.in;
}

TEST(Decoding, SplitAtFirst) {
  struct {
    std::string in, name, value;
  } cases[] = {
      {"Key=abc", "Key", "abc"}, {"a=b=c", "a", "b=c"}, {"Key", "Key", ""},
      {"=v", "", "v"},           {"", "", ""},          {"k=", "k", ""},
  };
  for (const auto& c : cases) {
    std::string text = c.in + '\0' + "junk";  // room behind the terminator
    split_text parts = split_at_first(text.data(), '=');
    EXPECT_EQ(parts.head, text.data()) << c.in;
    EXPECT_STREQ(parts.head, c.name.c_str()) << c.in;
    EXPECT_STREQ(parts.rest, c.value.c_str()) << c.in;
    // The value stands right behind the name, both within the text's room.
    EXPECT_EQ(parts.rest, parts.head + c.name.size() + 1) << c.in;
    EXPECT_EQ(parts.end, parts.rest + c.value.size() + 1) << c.in;
    EXPECT_LE(parts.end, text.data() + c.in.size() + 2) << c.in;
  }
}

TEST(ContentLength, DecimalReading) {
  struct {
    const char* in;
    std::int64_t out;
  } cases[] = {
      {"9", 9},
      {" +7xyz", 7},
      {"12abc", 12},
      {"-5", -5},
      {"", 0},
      {"abc", 0},
      {"0", 0},
      {"\t\n\v\f\r 3", 3},
      {"+", 0},
      {"- 4", 0},
      {"2147483647", 2147483647},
      {"2147483648", -1},
      {"99999999999999999999999", -1},
      {"-99999999999", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(detail::parse_content_length(c.in), c.out) << c.in;
  EXPECT_EQ(detail::parse_content_length(nullptr), 0);
}

struct word_case {
  std::string input;
  std::int64_t remaining;
  std::vector<std::string> words;
  std::int64_t left;  // remaining_bytes at the end
  bool at_end;        // the last word ended at the end of input
};

TEST(ReadFormWord, CutsAtStopAndCount) {
  const std::vector<word_case> cases = {
      {"Key=a", 5, {"Key=a"}, 0, false},
      {"Key=a&", 6, {"Key=a"}, 0, false},
      {"Key=a&&", 7, {"Key=a", ""}, 0, false},
      {"&&&", 3, {"", "", ""}, 0, false},
      {"Key=abcdef", 7, {"Key=abc"}, 0, false},
      {"Key=abc", 100, {"Key=abc"}, 93, true},
      {"Home=h&Key=k", -1, {"Home=h", "Key=k"}, -1, true},
      {"", 5, {""}, 5, true},
  };
  for (const word_case& c : cases) {
    int fd = fd_with(c.input);
    in_stream in(fd);
    std::int64_t remaining = c.remaining;
    std::vector<std::string> words;
    form_word w{};
    do {
      w = read_form_word(in, '&', remaining);
      words.emplace_back(w.text, w.size);
    } while (remaining != 0 && !w.at_input_end);
    EXPECT_EQ(words, c.words) << c.input;
    EXPECT_EQ(remaining, c.left) << c.input;
    EXPECT_EQ(w.at_input_end, c.at_end) << c.input;
    close(fd);
  }
}

TEST(ReadFormWord, FieldsLongerThanOneBlockArriveWhole) {
  std::string big(3 * field_block_room + 17, 'x');
  big[123456] = 'y';
  big[200000] = '\0';
  int fd = fd_with(big + "&tail");
  in_stream in(fd);
  std::int64_t remaining = -1;
  form_word w = read_form_word(in, '&', remaining);
  EXPECT_EQ(std::string(w.text, w.size), big);
  w = read_form_word(in, '&', remaining);
  EXPECT_EQ(std::string(w.text, w.size), "tail");
  close(fd);
  detail::release_form_entries();
}

using field_list = std::vector<std::pair<std::string, std::string>>;

// The fields that the field loop keeps for `body`, read to its end.
field_list fields_of(const std::string& body) {
  detail::release_form_entries();
  int fd = fd_with(body);
  {
    in_stream in(fd);
    detail::read_form_fields(in, -1);
  }
  close(fd);
  field_list all = entries();
  EXPECT_EQ(last_entry_index + 1, static_cast<std::int64_t>(all.size()));
  EXPECT_EQ(form_entries.size(), all.size());
  detail::release_form_entries();
  return all;
}

std::string repeated(const std::string& piece, std::size_t times) {
  std::string all;
  all.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) all += piece;
  return all;
}

TEST(FormFields, KeptWholeAndInOrderAcrossBlocks) {
  struct shape {
    const char* what;
    std::string body;
    field_list fields;
  };
  std::vector<shape> shapes;

  // Two bytes of texts for each empty field: many blocks of them.
  const std::size_t empties = 2 * field_block_room;
  field_list empty_fields(empties, {"", ""});
  empty_fields.emplace_back("Key", "k");
  shapes.push_back({"empty fields", std::string(empties, '&') + "Key=k", empty_fields});

  // The same name again and again, each a field of its own.
  std::string body;
  field_list repeats;
  for (int i = 0; i < 60000; ++i) {
    body += "Key=" + std::to_string(i) + (i % 3 ? "&" : "&&");
    repeats.emplace_back("Key", std::to_string(i));
    if (i % 3 == 0) repeats.emplace_back("", "");
  }
  body += "a";
  repeats.emplace_back("a", "");
  shapes.push_back({"repeated fields", body, repeats});

  // A field of many blocks that starts behind kept fields, and one that
  // starts a block.
  std::string big;
  for (std::size_t i = 0; big.size() < 7 * field_block_room + 3; ++i) big += char('a' + i % 26);
  shapes.push_back({"long field behind short ones",
                    "a=1&b=&big=" + big + "&c=3",
                    {{"a", "1"}, {"b", ""}, {"big", big}, {"c", "3"}}});
  shapes.push_back({"long field first", big + "=" + big, {{big, big}}});
  shapes.push_back({"long field without =", "x&" + big, {{"x", ""}, {big, ""}}});

  // Escapes cut by every seam of the reading: each offset of "%41" against
  // the 64 KiB read blocks and the arena's blocks.
  const std::string escapes = repeated("%41", field_block_room);
  for (const char* lead : {"", "k", "kk"}) {
    shapes.push_back({"escapes across seams",
                      std::string(lead) + "=" + escapes + "&n=%4",
                      {{lead, std::string(field_block_room, 'A')}, {"n", "%4"}}});
  }
  shapes.push_back({"escaped separators in a long field",
                    "v=" + repeated("%26%3D+", 40000) + "&Key=k",
                    {{"v", repeated("&= ", 40000)}, {"Key", "k"}}});

  // A zero byte, sent or decoded, ends a field's text; the rest of the
  // raw field is dropped and the next field is whole.
  static constexpr char zeros[] = "a=x\0y&b\0=z&%00=w&c=%00v&\0&Key=k";
  shapes.push_back({"zero bytes",
                    std::string(zeros, sizeof zeros - 1),
                    {{"a", "x"}, {"b", ""}, {"", ""}, {"c", ""}, {"", ""}, {"Key", "k"}}});
  shapes.push_back({"zero byte deep in a long field",
                    "z=" + big + std::string(1, '\0') + big + "&Key=k",
                    {{"z", big}, {"Key", "k"}}});

  for (const shape& s : shapes) {
    field_list got = fields_of(s.body);
    ASSERT_EQ(got.size(), s.fields.size()) << s.what;
    auto wrong = std::mismatch(got.begin(), got.end(), s.fields.begin()).first;
    if (wrong != got.end()) {
      std::size_t i = static_cast<std::size_t>(wrong - got.begin());
      ADD_FAILURE() << s.what << ", field " << i;
      EXPECT_EQ(got[i], s.fields[i]);
    }
  }
}

// A field that exactly fills the room left in the first block, and its
// neighbours one byte either side: a field without "=" is kept as its bytes
// and two terminators (an empty value's behind its own), which fill the
// block to its last byte.
TEST(FormFields, FieldsThatFillABlockExactly) {
  struct kept_case {
    const char* what;
    std::string lead;  // fields kept before, each "name=value&"
    field_list lead_fields;
  };
  const kept_case leads[] = {
      {"first field", "", {}},
      {"behind a kept field", "a=1&", {{"a", "1"}}},
      {"behind an empty field", "&", {{"", ""}}},
  };
  for (const kept_case& k : leads) {
    std::size_t kept = 0;
    for (const auto& [name, value] : k.lead_fields) kept += name.size() + value.size() + 2;
    const std::size_t free = field_block_room - kept;
    for (int delta : {-1, 0, 1}) {
      // The open word takes its bytes and two more: it fills the room at
      // free - 2 bytes.
      auto bytes = [&](std::size_t taken) {
        return static_cast<std::size_t>(static_cast<long>(free - taken) + delta);
      };
      std::string word(bytes(2), 'x');
      field_list expected = k.lead_fields;
      expected.emplace_back(word, "");
      expected.emplace_back("Key", "k");
      EXPECT_EQ(fields_of(k.lead + word + "&Key=k"), expected)
          << k.what << ", without =, " << delta;
      // With "=": "n=" and the value.
      std::string value(bytes(4), 'v');
      expected = k.lead_fields;
      expected.emplace_back("n", value);
      expected.emplace_back("Key", "k");
      EXPECT_EQ(fields_of(k.lead + "n=" + value + "&Key=k"), expected)
          << k.what << ", with =, " << delta;
      // The field last, ended by the end of the body.
      expected = k.lead_fields;
      expected.emplace_back(word, "");
      EXPECT_EQ(fields_of(k.lead + word), expected) << k.what << ", last, " << delta;
    }
  }
}

TEST(FormFields, KeptFieldsNeverMove) {
  detail::release_form_entries();
  int fd = fd_with("a=1&b=2&" + std::string(3 * field_block_room, 'x') + "&" +
                   std::string(field_block_room, '&') + "c=3");
  in_stream in(fd);
  std::int64_t first_part = 8;
  detail::read_form_fields(in, first_part);
  std::vector<form_entry> before;
  for (form_entry e : form_entries) before.push_back(e);
  ASSERT_EQ(before.size(), 2u);
  detail::read_form_fields(in, -1);
  close(fd);
  std::vector<form_entry> after;
  for (form_entry e : form_entries) after.push_back(e);
  ASSERT_EQ(after.size(), 4 + field_block_room);
  for (std::size_t i = 0; i < before.size(); ++i) {
    EXPECT_EQ(after[i].name, before[i].name);
    EXPECT_EQ(after[i].value, before[i].value);
  }
  EXPECT_STREQ(after[1].value, "2");
  EXPECT_STREQ(after.back().name, "c");
  detail::release_form_entries();
}

// read_form itself, for bodies that it accepts.
class ReadForm : public ::testing::Test {
 protected:
  void run(const std::string& body, const char* length) {
    // Each run of the process reads one form; give back the last one's.
    detail::release_form_entries();
    int saved = dup(0);
    int fd = fd_with(body);
    dup2(fd, 0);
    close(fd);
    unsetenv("CONTENT_TYPE");
    setenv("CONTENT_LENGTH", length, 1);
    read_form();
    dup2(saved, 0);
    close(saved);
  }
  void TearDown() override { detail::release_form_entries(); }
  std::string name(int i) { return entries().at(static_cast<std::size_t>(i)).first; }
  std::string value(int i) { return entries().at(static_cast<std::size_t>(i)).second; }
};

TEST_F(ReadForm, TakesTheLastNonEmptyValues) {
  struct {
    std::string body;
    const char* length;
    std::string key, home;
    int slots;
  } cases[] = {
      {"Key=alpha", "9", "alpha", "", 1},
      {"Key=abc&Key=", "12", "abc", "", 2},
      {"Key=abc&Key=def", "15", "def", "", 2},
      {"Home=x&Home=&Key=k", "18", "k", "x", 3},
      {"K%65y=a+b%2Bc", "13", "a b+c", "", 1},
      {"Key=abc%00def", "13", "abc", "", 1},
      {"Key=abc", "100", "abc", "", 1},
      {"Home=h&Key=k", "-1", "k", "h", 2},
      {"Key=a&", "6", "a", "", 1},
      {"Key=a&&", "7", "a", "", 2},
      {"Key=abcdef", " +7xyz", "abc", "", 1},
      {"Key=ab%", "7", "ab%", "", 1},
      {"Key=" + std::string(67, 'k'), "71", std::string(67, 'k'), "", 1},
      {"Home=" + std::string(255, 'h') + "&Key=k", "266", "k", std::string(255, 'h'), 2},
  };
  for (const auto& c : cases) {
    run(c.body, c.length);
    EXPECT_TRUE(form_key.equals(c.key)) << c.body;
    EXPECT_EQ(home_dir.view(), c.home) << c.body;
    EXPECT_EQ(last_entry_index, c.slots - 1) << c.body;
  }
}

TEST_F(ReadForm, KeepsEveryFieldDecodedInOrder) {
  run("a%3Db=c&Key=x%26y&&=v&n", "23");
  ASSERT_EQ(last_entry_index, 4);
  EXPECT_EQ(name(0), "a");
  EXPECT_EQ(value(0), "b=c");
  EXPECT_EQ(name(1), "Key");
  EXPECT_EQ(value(1), "x&y");
  EXPECT_EQ(name(2), "");
  EXPECT_EQ(value(2), "");
  EXPECT_EQ(name(3), "");
  EXPECT_EQ(value(3), "v");
  EXPECT_EQ(name(4), "n");
  EXPECT_TRUE(form_key.equals("x&y"));
}

TEST_F(ReadForm, OverlongValuesAreNeverCut) {
  run("Key=" + std::string(68, 'k'), "72");
  EXPECT_TRUE(form_key.overlong());
  EXPECT_FALSE(form_key.equals(std::string(67, 'k')));

  // The last Home wins; one too long for any accepted home counts as none.
  run("Home=ok&Home=" + std::string(256, 'h') + "&Key=k", "-1");
  EXPECT_TRUE(home_dir.empty());
  EXPECT_TRUE(form_key.equals("k"));
}

// The driver asks whether a body comes before the form is read: the form
// is then read with the length that the question read, and a later form
// reads the environment again.
TEST_F(ReadForm, ReadsWithTheLengthItWasAskedFor) {
  unsetenv("CONTENT_TYPE");
  setenv("CONTENT_LENGTH", "5", 1);
  ASSERT_TRUE(form_body_expected());
  run("Key=abcdef", "10");
  EXPECT_TRUE(form_key.equals("a"));
  run("Key=abcdef", "9");
  EXPECT_TRUE(form_key.equals("abcde"));
}

TEST_F(ReadForm, ManyFields) {
  std::string body;
  for (int i = 0; i < 2500; ++i) body += "f" + std::to_string(i) + "=v&";
  body += "Key=last";
  run(body, "-1");
  EXPECT_EQ(last_entry_index, 2500);
  EXPECT_EQ(name(1999), "f1999");
  EXPECT_TRUE(form_key.equals("last"));
}

}  // namespace
}  // namespace kavrel
