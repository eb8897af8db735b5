// Every line the request program writes, read back by kavrel-check exactly:
// every byte string as the client, and every key a rule can hold.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "access/access_log.hpp"
#include "access/tokens.hpp"
#include "check/common/texts.hpp"
#include "check/log/entry.hpp"

namespace kavrel_test {
namespace {

using kavrel::access_decision;

const char* const date = "Tue Apr 07 08:05:09 1998";

// Writes the line of `key` and `client` with the program's own line
// function and reads it back; the failure names what differed.
testing::AssertionResult reads_back(const std::string& key, const std::string& client,
                                    access_decision decision = access_decision::denied) {
  kavrel::key_text key_buffer;
  kavrel::identity_text client_buffer;
  key_buffer.assign(key);
  client_buffer.assign(client);
  kavrel::log_line line = kavrel::format_log_line(key_buffer, client_buffer, date, decision);
  if (line.overlong()) return testing::AssertionFailure() << "the line is over-long";
  std::string_view text = line.view();
  text.remove_suffix(1);  // the line feed
  kavrel::check::log_entry entry;
  std::string_view fault = kavrel::check::parse_log_line(text, entry);
  if (!fault.empty()) return testing::AssertionFailure() << fault << ": " << text;
  std::string shown_client = kavrel::check::buffer_text(client_buffer);
  if (entry.key != kavrel::check::buffer_text(key_buffer) || entry.client != shown_client ||
      entry.date != date || entry.granted != (decision == access_decision::granted)) {
    return testing::AssertionFailure() << "read back differently: " << text;
  }
  return testing::AssertionSuccess();
}

bool is_key_byte(int byte) {
  return !kavrel::is_token_separator(static_cast<unsigned char>(byte));
}

// The text as a key of a rule can hold it: white space as '_'.
std::string as_key(std::string text) {
  for (char& c : text) {
    if (!is_key_byte(static_cast<unsigned char>(c))) c = '_';
  }
  return text;
}

TEST(WrittenLine, EveryByteAndEveryPairOfBytesReadsBack) {
  for (int first = 0; first < 256; ++first) {
    std::string one(1, static_cast<char>(first));
    ASSERT_TRUE(reads_back("k", one)) << first;
    if (is_key_byte(first)) {
      ASSERT_TRUE(reads_back(one, "10.1.2.5")) << first;
    }
    for (int second = 0; second < 256; ++second) {
      std::string two = one;
      two.push_back(static_cast<char>(second));
      std::string client = "a";
      client.append(two).push_back('b');
      ASSERT_TRUE(reads_back("k", client)) << first << " " << second;
      if (is_key_byte(first) && is_key_byte(second)) {
        ASSERT_TRUE(reads_back(two, "h")) << first << " " << second;
      }
    }
  }
}

TEST(WrittenLine, TextsThatLookLikeTheFormatReadBack) {
  const std::vector<std::string> texts = {
      "\\x0a",        "\\x5c",     "\\x22",
      "\\xc2\\x9b",   "\\x",       "\\",
      "\\\\",         "\\x0",      "\\xzz",
      "\"",           "\", \"",    "\", \"x\", \"",
      "\\\", \\\"",   "a\\x41",    "\\x00",
      "lit\\x0aeral", "\xc2",      "\xc2\xc2\x9b",
      "\xc2\\x9b",    "\\xc2\x9b", "x\", \"Mon Jan 01 00:00:00 2024\", \"Access Granted",
  };
  for (const std::string& text : texts) {
    EXPECT_TRUE(reads_back("k", text)) << text;
    EXPECT_TRUE(reads_back(as_key("k" + text), text, access_decision::granted)) << text;
  }
}

TEST(WrittenLine, RandomAndOverLongTextsReadBack) {
  std::mt19937 random(20261221);
  std::uniform_int_distribution<int> byte(0, 255);
  // Mostly the bytes that need escapes, so that they meet one another.
  const std::string tricky = "\\x\"\xc2\x9b\x80\x9f\xa0 ,\n\x7f";
  std::uniform_int_distribution<std::size_t> pick(0, tricky.size() - 1);
  for (int round = 0; round < 20000; ++round) {
    std::size_t size = static_cast<std::size_t>(byte(random)) + (round % 2 ? 60 : 0);
    std::string client, key;
    for (std::size_t i = 0; i < size; ++i) {
      client += byte(random) < 128 ? tricky[pick(random)] : static_cast<char>(byte(random));
    }
    for (std::size_t i = 0; i < size % (kavrel::key_room + 1); ++i) {
      char c = byte(random) < 128 ? tricky[pick(random)] : static_cast<char>(byte(random));
      key.push_back(c);
    }
    if (key.empty()) key.push_back('k');
    ASSERT_TRUE(reads_back(as_key(key), client)) << round;
  }
}

}  // namespace
}  // namespace kavrel_test
