// The date of the access log line.
#include "access/access_log.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace kavrel {
namespace {

class LogDate : public ::testing::Test {
 protected:
  void zone(const char* tz) {
    setenv("TZ", tz, 1);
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
  zone("JST-9");
  EXPECT_EQ(format_log_date(915149109).view(), "Fri Jan 01 09:05:09 1999");
}

TEST_F(LogDate, NoLocalDateGivesTheFiller) {
  zone("UTC0");
  // A year past 9999 has no four-digit form.
  EXPECT_EQ(format_log_date(253402300800).view(), "??? ??? ?? ??:??:?? ????");
  EXPECT_EQ(format_log_date(253402300799).view(), "Fri Dec 31 23:59:59 9999");
}

}  // namespace
}  // namespace kavrel
