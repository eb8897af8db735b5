// The access log line and its date.
#include "access/access_log.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace kavrel {
namespace {

// Pins down the two formatters of the access log: format_log_date, which turns a time into 24
// characters of local time, and format_log_line, which quotes key, client, date and decision into
// one line. The date tests set the process-wide TZ through this fixture, which clears it after
// each test so that the next one does not inherit a zone. The line tests pass the date as fixed
// text and so depend on no clock or zone.
class LogDate : public ::testing::Test {
 protected:
  void zone(const char* tz) {
    setenv("TZ", tz, 1);
    // tzset makes the C library take up the new TZ, which matters where one test switches zones
    // half-way.
    tzset();
  }
  void TearDown() override {
    unsetenv("TZ");
    tzset();
  }
};

TEST_F(LogDate, TwentyFourCharactersWithLeadingZeros) {
  zone("UTC0");
  struct {
    std::time_t when;
    const char* text;
  } cases[] = {
      {915149109, "Fri Jan 01 00:05:09 1999"},  {892022709, "Wed Apr 08 08:05:09 1998"},
      {0, "Thu Jan 01 00:00:00 1970"},          {951782400, "Tue Feb 29 00:00:00 2000"},
      {1798761599, "Thu Dec 31 23:59:59 2026"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_log_date(c.when).view(), c.text) << c.when;
}

TEST_F(LogDate, FollowsThePlatformsLocalTime) {
  zone("EST5EDT,M3.2.0,M11.1.0");
  EXPECT_EQ(format_log_date(892022709).view(), "Wed Apr 08 04:05:09 1998");  // summer time
  EXPECT_EQ(format_log_date(915149109).view(), "Thu Dec 31 19:05:09 1998");
  // POSIX offsets count westward, so JST-9 is nine hours ahead of UTC: 00:05:09 becomes 09:05:09.
  zone("JST-9");
  EXPECT_EQ(format_log_date(915149109).view(), "Fri Jan 01 09:05:09 1999");
}

TEST_F(LogDate, NoLocalDateGivesTheFiller) {
  zone("UTC0");
  // A year past 9999 has no four-digit form.
  EXPECT_EQ(format_log_date(253402300800).view(), "??? ??? ?? ??:??:?? ????");
  EXPECT_EQ(format_log_date(253402300799).view(), "Fri Dec 31 23:59:59 9999");
}

template <std::size_t Room>
text_buffer<Room> buffer_of(std::string_view text) {
  text_buffer<Room> buffer;
  buffer.assign(text);
  return buffer;
}

TEST(LogLine, PutTogetherFromKeyClientDateAndDecision) {
  // One byte over the client buffer's room, so assign cuts it and the line must mark the cut with
  // three dots.
  const std::string long_client(identity_room + 1, 'h');
  struct {
    const char* name;
    std::string key;
    std::string client;
    access_decision decision;
    // In the C1 case c2 85, a control character in UTF-8, is escaped byte by byte, while c2 a0 and
    // a lone final c2 pass through unchanged.
    std::string line;
  } cases[] = {
      {"granted", "members", "10.1.2.5", access_decision::granted,
       "\"members\", \"10.1.2.5\", \"Thu Jan 01 00:00:00 1970\", \"Access Granted\"\n"},
      {"denied", "members", "host.example", access_decision::denied,
       "\"members\", \"host.example\", \"Thu Jan 01 00:00:00 1970\", \"Access Denied\"\n"},
      {"empty client", "k", "", access_decision::denied,
       "\"k\", \"\", \"Thu Jan 01 00:00:00 1970\", \"Access Denied\"\n"},
      {"control bytes", "k\x7f", std::string("a\nb\x01", 4), access_decision::granted,
       "\"k\\x7f\", \"a\\x0ab\\x01\", \"Thu Jan 01 00:00:00 1970\", \"Access Granted\"\n"},
      {"backslash and double quote", "k\\\"", "a\\x0a\", \"b", access_decision::denied,
       "\"k\\x5c\\x22\", \"a\\x5cx0a\\x22, \\x22b\", \"Thu Jan 01 00:00:00 1970\", \"Access "
       "Denied\"\n"},
      {"C1 controls, other high bytes as they are", "k\xc2\x85", "\xc2\x9b\xc2\xa0\xc3\xa9\xff\xc2",
       access_decision::granted,
       "\"k\\xc2\\x85\", \"\\xc2\\x9b\xc2\xa0\xc3\xa9\xff\xc2\", \"Thu Jan 01 00:00:00 1970\", "
       "\"Access Granted\"\n"},
      {"over-long client", "k", long_client, access_decision::denied,
       "\"k\", \"" + long_client.substr(0, identity_room) +
           "...\", \"Thu Jan 01 00:00:00 1970\", \"Access Denied\"\n"},
  };
  for (const auto& c : cases) {
    log_line line = format_log_line(buffer_of<key_room>(c.key), buffer_of<identity_room>(c.client),
                                    "Thu Jan 01 00:00:00 1970", c.decision);
    EXPECT_FALSE(line.overlong()) << c.name;
    EXPECT_EQ(line.view(), c.line) << c.name;
  }
}

}  // namespace
}  // namespace kavrel
