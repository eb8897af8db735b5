#include "base/invariant.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include <unistd.h>

#include "access/host_match.hpp"
#include "access/rule_lookup.hpp"
#include "base/streams.hpp"
#include "check/common/rule_fields.hpp"
#include "form/field_arena.hpp"
#include "form/form_reader.hpp"

namespace kavrel {
namespace {

int evaluations = 0;

[[maybe_unused]] bool counted_true() {
  ++evaluations;
  return true;
}

// A build that does not check its invariants must not even evaluate them:
// the release builds run exactly the code that bench/run measures.
TEST(Invariant, ConditionIsEvaluatedOnlyWhereChecked) {
  evaluations = 0;
  KAVREL_INVARIANT(counted_true());
  EXPECT_EQ(evaluations, invariants_checked ? 1 : 0);
}

// Where the build checks its invariants, each one broken ends the process.
// A build that does not check them has no such tests (rather than tests
// that always skip).
#ifdef KAVREL_CHECK_INVARIANTS
// A way to break an invariant from outside, and what the report names.
struct broken_invariant {
  const char* name;
  void (*breaks)();
  const char* report;
};

void PrintTo(const broken_invariant& c, std::ostream* out) {
  *out << c.name;
}

void failed_condition() {
  KAVREL_INVARIANT(1 + 1 == 3);
}

void keep_past_the_block() {
  static field_arena arena;
  arena.reserve(0, 10);
  arena.keep(field_block_room + 1);
}

void keep_before_any_block() {
  static field_arena arena;
  arena.keep(1);
}

void consume_more_than_read() {
  int fds[2];
  if (pipe(fds) != 0) return;
  in_stream in(fds[0]);
  in.consume(1);
}

void rule_field_out_of_range() {
  int fds[2];
  if (pipe(fds) != 0) return;
  in_stream in(fds[0]);
  key_text key;
  path_text users, ok_page, not_ok_page;
  rule_reader rules(in, key, users, ok_page, not_ok_page);
  rules.token(rule_field_count);
}

void search_for_an_empty_identity() {
  detail::identity_search search("");
}

void read_a_form_of_no_bytes() {
  int fds[2];
  if (pipe(fds) != 0) return;
  in_stream in(fds[0]);
  detail::read_form_fields(in, 0);
}

void page_of_the_key_field() {
  check::page_of_field(check::rule_field::key);
}

class BrokenInvariant : public ::testing::TestWithParam<broken_invariant> {};

TEST_P(BrokenInvariant, EndsTheProcessNamingTheCondition) {
  const broken_invariant& c = GetParam();
  EXPECT_DEATH(c.breaks(), std::string("kavrel: invariant broken at .*: .*") + c.report);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenInvariant,
    ::testing::Values(
        broken_invariant{"failed_condition", failed_condition, "1 \\+ 1 == 3"},
        broken_invariant{"keep_past_the_block", keep_past_the_block, "bytes <= free_room"},
        broken_invariant{"keep_before_any_block", keep_before_any_block, "last_ != nullptr"},
        broken_invariant{"consume_more_than_read", consume_more_than_read, "count <= available"},
        broken_invariant{"rule_field_out_of_range", rule_field_out_of_range,
                         "field < rule_field_count"},
        broken_invariant{"search_for_an_empty_identity", search_for_an_empty_identity,
                         "identity_.empty"},
        broken_invariant{"read_a_form_of_no_bytes", read_a_form_of_no_bytes,
                         "remaining_bytes != 0"},
        broken_invariant{"page_of_the_key_field", page_of_the_key_field,
                         "field != rule_field::key"}),
    [](const ::testing::TestParamInfo<broken_invariant>& param) { return param.param.name; });
#endif

}  // namespace
}  // namespace kavrel
