// The rule reader of the start-up file and the selection of a rule by its
// key. The lookup run through the program: e2e/rule_lookup_test.cpp.
#include "access/rule_lookup.hpp"

#include <gtest/gtest.h>

#include <string>

#include <unistd.h>

#include "harness/files.hpp"

namespace kavrel {
namespace {

TEST(RuleReader, GroupsFieldsAndLines) {
  int fd = kavrel_test::memory_file("k1 u1\nok1 no1 k2\n\nu2\n");
  in_stream in(fd);
  key_text key;
  path_text users, ok, not_ok;
  rule_reader rules(in, key, users, ok, not_ok, line_counting::on);
  ASSERT_TRUE(rules.next());
  EXPECT_EQ(rules.fields(), 4);
  EXPECT_EQ(key.view(), "k1");
  EXPECT_EQ(not_ok.view(), "no1");
  EXPECT_EQ(rules.token(0).line, 1u);
  EXPECT_EQ(rules.token(3).line, 2u);
  ASSERT_TRUE(rules.next());
  EXPECT_EQ(rules.fields(), 2);
  EXPECT_EQ(key.view(), "k2");
  EXPECT_EQ(users.view(), "u2");
  EXPECT_EQ(ok.view(), "ok1");  // kept from the group before
  EXPECT_EQ(rules.token(0).line, 2u);
  EXPECT_EQ(rules.token(1).line, 4u);
  EXPECT_EQ(rules.token(2).line, 2u);  // where the kept value was read
  EXPECT_FALSE(rules.next());
  close(fd);
}

TEST(RuleReader, KeysSelectRulesWhole) {
  key_text rule, wanted;
  rule.assign("alpha");
  for (const char* other : {"Alpha", "alpha2", "alph", ""}) {
    wanted.assign(other);
    EXPECT_FALSE(key_selects_rule(rule, wanted)) << other;
  }
  wanted.assign("alpha");
  EXPECT_TRUE(key_selects_rule(rule, wanted));
  std::string long_key(68, 'k');
  rule.assign(long_key);
  wanted.assign(long_key);
  EXPECT_FALSE(key_selects_rule(rule, wanted));
}

}  // namespace
}  // namespace kavrel
