// The index of a start-up file selects, for every key, the rule the
// request program's lookup selects, with the same paths, line and error
// page: first match, keys cut at a zero byte, over-long keys and paths,
// a short last group, read errors and a file cut at the index's bound;
// and the files of its rules opened once for all the rules that name them.
#include "check/answer/rule_index.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "access/rule_lookup.hpp"
#include "base/sys.hpp"
#include "check/common/core_opens.hpp"
#include "check/common/path_map.hpp"
#include "harness/files.hpp"
#include "reply/reply.hpp"

namespace kavrel_test {
namespace {

using kavrel::key_text;
using kavrel::lookup_result;
using kavrel::path_text;

// Reads of the start-up file fail (EIO) once `budget` bytes were read;
// every other file reads as it is.
struct failing_start_up {
  static inline std::optional<std::size_t> budget;
  static inline int fd = -1;
  static inline std::size_t left = 0;

  static int open(const char* name, int flags, mode_t mode) {
    int opened = kavrel::real_sys_calls().open(name, flags, mode);
    if (std::string_view(name).ends_with("/kavrel.ini")) {
      fd = opened;
      left = budget.value_or(0);
    }
    return opened;
  }
  static ssize_t read(int from, void* buf, std::size_t count) {
    if (from != fd || !budget) return kavrel::real_sys_calls().read(from, buf, count);
    if (left == 0) return errno = EIO, -1;
    ssize_t n = kavrel::real_sys_calls().read(from, buf, std::min(count, left));
    if (n > 0) left -= static_cast<std::size_t>(n);
    return n;
  }
};

// The buffers of one lookup, fresh as the request program's are.
struct lookup_buffers {
  path_text start_up, log, users, ok_page, not_ok_page;
  kavrel::rule_paths paths() { return {start_up, log, users, ok_page, not_ok_page}; }
};

std::string placed_back(std::string text, const std::string& dir) {
  for (std::size_t at = text.find(dir); at != std::string::npos; at = text.find(dir, at)) {
    text.replace(at, dir.size(), "@");
  }
  return text;
}

template <std::size_t Room>
std::string shown_buffer(const kavrel::text_buffer<Room>& text) {
  return std::string(text.view()) + (text.overlong() ? "..." : "");
}

std::string outcome(const lookup_result& r, lookup_buffers& b, const std::string& dir) {
  std::string text;
  if (r.failure) {
    text = std::string(kavrel::error_page_heading(r.failure->page)) + " '" +
           std::string(r.failure->value) + (r.failure->cut ? "...'; " : "'; ");
  }
  text += "rule " + std::to_string(r.rule_number) + " line " + std::to_string(r.rule_line) + ": " +
          shown_buffer(b.users) + " " + shown_buffer(b.ok_page) + " " + shown_buffer(b.not_ok_page);
  return placed_back(text, dir);
}

struct lookup_case {
  const char* name;
  std::optional<std::string> start_up;  // none: no start-up file
  std::string key;
  std::string expected;
  bool indexed = true;  // the index answers without a new reading
  std::optional<std::size_t> read_budget = std::nullopt;
  std::int64_t max_bytes = kavrel::check::max_config_bytes;
};

class RuleIndex : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"u", "ok", "no"}) dir_.write(name, "x\n");
    kavrel::sys.open = failing_start_up::open;
    kavrel::sys.read = failing_start_up::read;
  }
  void TearDown() override {
    kavrel::sys = kavrel::real_sys_calls();
    failing_start_up::budget.reset();
    kavrel::check::set_path_map("", "");
  }

  // The text with "@" put for the directory.
  std::string placed(const std::string& text) const {
    std::string out;
    for (char c : text) out += c == '@' ? dir_.path() : std::string(1, c);
    return out;
  }

  // The core's lookup and the index's, each as outcome() shows it; the
  // index's falls back on the core's where it cannot tell.
  void expect_agreement(const lookup_case& c) {
    std::string file = dir_.path() + "/dormast/conf/kavrel.ini";
    unlink(file.c_str());
    if (c.start_up) dir_.write("dormast/conf/kavrel.ini", placed(*c.start_up));
    failing_start_up::budget = c.read_budget;
    key_text key;
    key.assign(c.key);
    lookup_buffers core;
    lookup_result core_result =
        kavrel::look_up_rule(dir_.path(), key, core.paths(), kavrel::line_counting::on);
    EXPECT_EQ(outcome(core_result, core, dir_.path()), c.expected) << c.name;

    lookup_buffers index;
    kavrel::build_locations(dir_.path(), index.start_up, index.log);
    kavrel::check::rule_index rules(index.start_up, c.max_bytes);
    std::optional<lookup_result> answered = rules.look_up(key, index.paths());
    EXPECT_EQ(answered.has_value(), c.indexed) << c.name;
    if (!answered) {
      answered = kavrel::look_up_rule(dir_.path(), key, index.paths(), kavrel::line_counting::on);
    }
    EXPECT_EQ(outcome(*answered, index, dir_.path()), c.expected) << c.name;
  }

  temp_dir dir_;
};

const std::string three = " @/u @/ok @/no\n";

TEST_F(RuleIndex, SelectsTheRuleTheLookupSelects) {
  const std::string k67(67, 'k');
  const std::string p256 = "/" + std::string(255, 'p');
  const std::vector<lookup_case> cases = {
      {"first rule of a repeated key", "a" + three + "a @/x @/x @/x\n", "a",
       "rule 1 line 1: @/u @/ok @/no"},
      {"a later rule", "a" + three + "b @/u @/no @/ok\n", "b", "rule 2 line 2: @/u @/no @/ok"},
      {"no rule of the key: the last rule's paths stay", "a" + three + "b @/u @/no @/ok\n", "zz",
       "Missing key 'zz'; rule 0 line 0: @/u @/no @/ok"},
      {"case counts", "a" + three, "A", "Missing key 'A'; rule 0 line 0: @/u @/ok @/no"},
      {"a zero byte ends the key", std::string("ab\0c", 4) + three, "ab",
       "rule 1 line 1: @/u @/ok @/no"},
      {"the bytes behind a zero byte are not the key", std::string("ab\0c", 4) + three, "abc",
       "Missing key 'abc'; rule 0 line 0: @/u @/ok @/no"},
      {"a key of a zero byte first is empty", std::string("\0ab", 3) + three, "ab",
       "Missing key 'ab'; rule 0 line 0: @/u @/ok @/no"},
      {"a key of 67 bytes", k67 + three, k67, "rule 1 line 1: @/u @/ok @/no"},
      {"an over-long rule key selects no key, not even its head",
       k67 + "k" + three + k67 + " @/u @/no @/no\n", k67, "rule 2 line 2: @/u @/no @/no"},
      {"an over-long form key selects nothing", k67 + three, k67 + "k",
       "Missing key '" + k67 + "...'; rule 0 line 0: @/u @/ok @/no"},
      {"the short last group keeps the paths of the rule before", "a" + three + "b @/x\n", "b",
       "Missing users file '@/x'; rule 2 line 2: @/x @/ok @/no"},
      {"a short first group leaves its paths empty", "a @/u\n", "a",
       "Missing OK file ''; rule 1 line 1: @/u  "},
      {"an over-long path", "a " + p256 + " @/ok @/no\n", "a",
       "Missing users file '" + p256.substr(0, 255) +
           "...'; rule 1 line 1: " + p256.substr(0, 255) + "... @/ok @/no"},
      {"lines of the key, across separators", "\n\n \ta\n@/u\t@/ok\n\n@/no b\f@/u\v@/ok\r@/no\n",
       "b", "rule 2 line 6: @/u @/ok @/no"},
      {"an empty file", "", "a", "Missing key 'a'; rule 0 line 0:   "},
      {"separators only", " \n\t\r\v\f", "a", "Missing key 'a'; rule 0 line 0:   "},
      {"no start-up file", std::nullopt, "a",
       "Missing start-up file '@/dormast/conf/kavrel.ini'; rule 0 line 0:   ", false},
  };
  for (const lookup_case& c : cases) expect_agreement(c);
}

TEST_F(RuleIndex, FilesReadInPartAnswerAsTheLookupReadsThem) {
  // Files of absent folders, so that the offsets are those of the text.
  const std::string file = "alpha /n/u /n/ok /n/no\nb /n/u /n/no /n/ok\nc /n/no /n/no /n/no\n";
  const std::size_t second = file.find('b');
  // Each token counts with one separator: the first two rules, not the third.
  const auto cut = static_cast<std::int64_t>(file.find('c'));
  const std::vector<lookup_case> cases = {
      {"found before a read error", file, "alpha",
       "Missing users file '/n/u'; rule 1 line 1: /n/u /n/ok /n/no", true, second},
      {"behind a read error, read again", file, "b",
       "Missing key 'b'; rule 0 line 0: /n/u /n/ok /n/no", false, second},
      {"a read error in a key leaves its head a key", file, "alp",
       "Missing users file ''; rule 1 line 1:   ", true, std::size_t{3}},
      {"a read error at once", file, "alpha", "Missing key 'alpha'; rule 0 line 0:   ", false,
       std::size_t{0}},
      {"found before the cut", file, "b",
       "Missing users file '/n/u'; rule 2 line 2: /n/u /n/no /n/ok", true, std::nullopt, cut},
      {"behind the cut, read again", file, "c",
       "Missing users file '/n/no'; rule 3 line 3: /n/no /n/no /n/no", false, std::nullopt, cut},
      {"no rule of the key in a cut file, read again", file, "d",
       "Missing key 'd'; rule 0 line 0: /n/no /n/no /n/no", false, std::nullopt, 4},
  };
  for (const lookup_case& c : cases) expect_agreement(c);
}

// Many rules over few keys of a small alphabet, so that keys repeat and
// share their slots' neighbourhoods: every key as the lookup finds it.
TEST_F(RuleIndex, AgreesWithTheLookupOnRandomFiles) {
  std::mt19937 random(16);
  const std::string alphabet = std::string("ab\0", 3);
  auto random_key = [&] {
    std::string key;
    for (std::size_t n = 1 + random() % 4; n > 0; --n) key += alphabet[random() % alphabet.size()];
    return key;
  };
  for (int round = 0; round < 40; ++round) {
    std::string file;
    for (int rule = static_cast<int>(random() % 200); rule > 0; --rule) {
      std::string users = random() % 2 == 0 ? "@/u" : "@/x" + std::to_string(rule);
      file += random_key() + " " + users + " @/ok @/no" + (random() % 3 == 0 ? "\n" : " ");
    }
    if (random() % 2 == 0) file += random_key() + " @/x";  // a short last group
    for (int k = 0; k < 10; ++k) {
      lookup_case c{"random", file, random_key(), ""};
      lookup_buffers core;
      key_text key;
      key.assign(c.key);
      dir_.write("dormast/conf/kavrel.ini", placed(file));
      c.expected =
          outcome(kavrel::look_up_rule(dir_.path(), key, core.paths(), kavrel::line_counting::on),
                  core, dir_.path());
      expect_agreement(c);
    }
  }
}

// The opens of files other than the start-up file, made as kavrel-check
// makes them, through the guarded open that follows the map.
struct counted_opens {
  static inline int count = 0;
  static int open(const char* name, int flags, mode_t mode) {
    if (!std::string_view(name).ends_with("/kavrel.ini")) ++count;
    return kavrel::check::guarded_open(name, flags, mode);
  }
};

// Lookups in turn through one index: a rule whose three files all opened
// for another rule (with the map followed alike) answers without opening
// them again; any other rule, and every rule whose files did not all
// open, opens its own, so that it ends as the lookup ends it.
TEST_F(RuleIndex, OpensTheFilesOfManyRulesOnce) {
  for (const char* name : {"live/u", "live/ok", "live/no", "copy/u", "copy/ok"}) {
    dir_.write(name, "x\n");
  }
  const std::string files = " @/live/u @/live/ok @/live/no\n";
  dir_.write("dormast/conf/kavrel.ini", placed("a" + files + "b" + files +
                                               "c @/live/u @/live/ok @/live/gone\n" + "d" + files));
  kavrel::check::set_path_map(dir_.path() + "/live", dir_.path() + "/copy");
  kavrel::sys.open = counted_opens::open;
  lookup_buffers index;
  kavrel::build_locations(dir_.path(), index.start_up, index.log);
  kavrel::check::rule_index rules(index.start_up);
  const std::string opened = " @/live/u @/live/ok @/live/no";
  struct step {
    const char* key;
    bool followed;
    std::string expected;
    int opens;
  };
  const std::vector<step> steps = {
      {"a", false, "rule 1 line 1:" + opened, 3},
      {"b", false, "rule 2 line 2:" + opened, 0},
      {"a", false, "rule 1 line 1:" + opened, 0},
      {"c", false,
       "Missing NOT OK file '@/live/gone'; rule 3 line 3: @/live/u @/live/ok @/live/gone", 3},
      {"c", false,
       "Missing NOT OK file '@/live/gone'; rule 3 line 3: @/live/u @/live/ok @/live/gone", 3},
      {"b", true, "Missing NOT OK file '@/live/no'; rule 2 line 2:" + opened, 3},
      {"d", true, "Missing NOT OK file '@/live/no'; rule 4 line 4:" + opened, 3},
      {"d", false, "rule 4 line 4:" + opened, 0},
  };
  for (const step& s : steps) {
    key_text key;
    key.assign(s.key);
    counted_opens::count = 0;
    kavrel::check::follow_path_map(s.followed);
    std::optional<lookup_result> answered = rules.look_up(key, index.paths());
    kavrel::check::follow_path_map(false);
    ASSERT_TRUE(answered.has_value()) << s.key;
    EXPECT_EQ(outcome(*answered, index, dir_.path()), s.expected) << s.key << s.followed;
    EXPECT_EQ(counted_opens::count, s.opens) << s.key << s.followed;
  }
}

}  // namespace
}  // namespace kavrel_test
