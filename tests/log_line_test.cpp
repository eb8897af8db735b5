// The access log's line: its date, the line put together, and the line
// taken apart and read back.
#include "access/log_line.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "access/tokens.hpp"

namespace kavrel {
namespace {

// Checks dates and lines of the access log against fixed texts, and the readers against what the
// writers produce. Dates are written in local time, so the tests that write them choose the zone
// through this fixture, which clears it again because TZ belongs to the whole process. For lines,
// format_log_line escapes key and client, read_log_line splits the line but leaves the escapes in
// place, and unescape_log_field decodes one field by the rules for a key or a client. The
// round-trip tests run these three in that order through reads_back.
class LogDate : public ::testing::Test {
 protected:
  // Without tzset the new TZ might go unnoticed, since localtime_r is not required to look at the
  // variable again.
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
  // Five hours behind UTC, four from the second Sunday of March to the first Sunday of November.
  // 08:05:09 UTC in April becomes 04:05:09, and 00:05:09 UTC on 1 January falls back to 19:05:09
  // the day before, which changes weekday, month and year as well.
  zone("EST5EDT,M3.2.0,M11.1.0");
  EXPECT_EQ(format_log_date(892022709).view(), "Wed Apr 08 04:05:09 1998");  // summer time
  EXPECT_EQ(format_log_date(915149109).view(), "Thu Dec 31 19:05:09 1998");
  // POSIX counts offsets westward, so -9 means nine hours ahead of UTC.
  zone("JST-9");
  EXPECT_EQ(format_log_date(915149109).view(), "Fri Jan 01 09:05:09 1999");
}

TEST_F(LogDate, NoLocalDateGivesTheFiller) {
  zone("UTC0");
  // A year past 9999 has no four-digit form.
  EXPECT_EQ(format_log_date(253402300800).view(), "??? ??? ?? ??:??:?? ????");
  // One second earlier the date is still written, which fixes the limit exactly between the two
  // numbers.
  EXPECT_EQ(format_log_date(253402300799).view(), "Fri Dec 31 23:59:59 9999");
}

// Every date written reads back as the time it was written from: the
// calendar of the reading agrees with the platform's, weekday included,
// from year 0 to year 9999.
TEST_F(LogDate, WrittenDatesReadBackAsTheirTime) {
  // log_time_seconds knows no zone, so the text has to be written in UTC for the seconds to come
  // back unchanged.
  zone("UTC0");
  constexpr std::int64_t first = -62167219200;  // Sat Jan 01 00:00:00 0000
  constexpr std::int64_t last = 253402300799;   // Fri Dec 31 23:59:59 9999
  // 7777777 seconds are 90 days and 1777 seconds, so the time of day shifts along with the date.
  // Before 1970 the remainder is zero or negative but not below -86399, so the step stays positive
  // and the loop ends.
  for (std::int64_t when = first; when <= last; when += 7777777 + when % 86400) {
    date_text text = format_log_date(static_cast<std::time_t>(when));
    std::optional<log_time> time = read_log_date(text.view());
    ASSERT_TRUE(time.has_value()) << text.view();
    EXPECT_EQ(log_time_seconds(*time), when) << text.view();
    // log_time_seconds does not depend on the weekday, so a wrong one would pass the check above;
    // gmtime_r supplies an independent answer.
    std::tm local{};
    auto t = static_cast<std::time_t>(when);
    ASSERT_NE(gmtime_r(&t, &local), nullptr);
    EXPECT_EQ(time->weekday, local.tm_wday) << text.view();
  }
  std::optional<log_time> end = read_log_date(format_log_date(last).view());
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(log_time_seconds(*end), last);
}

TEST(LogDateReading, CalendarFieldsAndSeconds) {
  // A log_time is filled as year, month from 1, day, hour, minute, second and weekday with Sunday
  // as 0. For 7 April 1998, 10323 days of 86400 seconds make 891907200, and 08:05:09 adds 29109,
  // giving 891936309.
  struct {
    const char* date;
    log_time time;
    std::int64_t seconds;
  } cases[] = {
      {"Thu Jan 01 00:00:00 1970", {1970, 1, 1, 0, 0, 0, 4}, 0},
      {"Wed Dec 31 23:59:59 1969", {1969, 12, 31, 23, 59, 59, 3}, -1},
      {"Tue Apr 07 08:05:09 1998", {1998, 4, 7, 8, 5, 9, 2}, 891936309},
      {"Tue Feb 29 00:00:00 2000", {2000, 2, 29, 0, 0, 0, 2}, 951782400},
      {"Thu Feb 29 12:00:00 2024", {2024, 2, 29, 12, 0, 0, 4}, 1709208000},
      {"Sat Jan 01 00:00:00 0000", {0, 1, 1, 0, 0, 0, 6}, -62167219200},
      {"Fri Dec 31 23:59:59 9999", {9999, 12, 31, 23, 59, 59, 5}, 253402300799},
      // A leap second, as a clock may give it, is the next minute's first.
      {"Thu Dec 31 23:59:60 1998", {1998, 12, 31, 23, 59, 60, 4}, 915148800},
      // The weekday is kept as written; the day alone places the date.
      {"Sun Apr 07 08:05:09 1998", {1998, 4, 7, 8, 5, 9, 0}, 891936309},
  };
  for (const auto& c : cases) {
    std::optional<log_time> t = read_log_date(c.date);
    ASSERT_TRUE(t.has_value()) << c.date;
    EXPECT_EQ(t->year, c.time.year) << c.date;
    EXPECT_EQ(t->month, c.time.month) << c.date;
    EXPECT_EQ(t->day, c.time.day) << c.date;
    EXPECT_EQ(t->hour, c.time.hour) << c.date;
    EXPECT_EQ(t->minute, c.time.minute) << c.date;
    EXPECT_EQ(t->second, c.time.second) << c.date;
    EXPECT_EQ(t->weekday, c.time.weekday) << c.date;
    EXPECT_EQ(log_time_seconds(*t), c.seconds) << c.date;
  }
}

TEST(LogDateReading, TextsThatAreNoDateOfTheLog) {
  // Apart from the empty text and the two of wrong length, these have the 24 characters of a date
  // and must be refused for their content. A weekday that does not fit its date is accepted, so
  // the days that do not exist fail by the calendar alone.
  for (const char* text : {
           "??? ??? ?? ??:??:?? ????",   // the date of a line written without a clock
           "Mon Feb 30 12:00:00 2026",   // no such day
           "Fri Apr 31 12:00:00 1998",   //
           "Sat Feb 29 12:00:00 1900",   // a hundredth year is no leap year
           "Sun Feb 29 12:00:00 2023",   //
           "Mon Jun 00 12:00:00 1998",   //
           "Mon Jun 32 12:00:00 1998",   //
           "Thu Dec 31 24:00:00 1998",   // no such time
           "Thu Dec 31 23:60:00 1998",   //
           "Thu Dec 31 23:59:61 1998",   //
           "Xyz Apr 07 08:05:09 1998",   // no such name
           "Tue Foo 07 08:05:09 1998",   //
           "tue apr 07 08:05:09 1998",   // names are capitalized
           "Tue Apr  7 08:05:09 1998",   // a space for the leading zero
           "Tue Apr 07 08:05:0x 1998",   // a letter for a digit
           "Tue Apr 07 08:05:09 -998",   //
           "Tue Apr 07 08-05-09 1998",   // other punctuation
           "Tue,Apr 07 08:05:09 1998",   //
           "Tue Apr 07 08:05:09 98",     // too short
           "Tue Apr 07 08:05:09 19980",  // too long
           "",
       }) {
    EXPECT_EQ(read_log_date(text), std::nullopt) << text;
  }
}

TEST(Calendar, DaysThatExist) {
  struct {
    std::int64_t year;
    int month, day;
    bool exists;
  } cases[] = {
      {2000, 2, 29, true},  {1900, 2, 29, false}, {2024, 2, 29, true},  {2023, 2, 29, false},
      {0, 2, 29, true},     {2026, 2, 30, false}, {2026, 4, 31, false}, {2026, 4, 30, true},
      {2026, 12, 31, true}, {2026, 13, 1, false}, {2026, 0, 1, false},  {2026, 1, 0, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(calendar_day_exists(c.year, c.month, c.day), c.exists)
        << c.year << "-" << c.month << "-" << c.day;
  }
  // 1 March 2000 is 10957 days to the start of that year plus 31 and 29, giving 11017. -719528
  // days of 86400 seconds are -62167219200, the first second of the round trip above.
  EXPECT_EQ(days_since_epoch(1970, 1, 1), 0);
  EXPECT_EQ(days_since_epoch(1969, 12, 31), -1);
  EXPECT_EQ(days_since_epoch(2000, 3, 1), 11017);
  EXPECT_EQ(days_since_epoch(0, 1, 1), -719528);
}

// A text longer than Room is cut to Room bytes and the buffer reports overlong(), which
// format_log_line shows as a mark behind the kept part.
template <std::size_t Room>
text_buffer<Room> buffer_of(std::string_view text) {
  text_buffer<Room> buffer;
  buffer.assign(text);
  return buffer;
}

TEST(LogLine, PutTogetherFromKeyClientDateAndDecision) {
  const std::string long_client(identity_room + 1, 'h');
  // Control bytes, backslash and double quote are written as \x and two lower-case hex digits. A
  // C1 control is, in UTF-8, the byte C2 followed by 80 to 9F, and both bytes are escaped. The
  // same C2 before A0, or alone at the end, goes out as it is.
  struct {
    const char* name;
    std::string key;
    std::string client;
    access_decision decision;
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

constexpr const char* some_date = "Tue Apr 07 08:05:09 1998";

// Writes the line of `key` and `client` and reads it back; the failure
// names what differed.
testing::AssertionResult reads_back(const std::string& key, const std::string& client,
                                    access_decision decision = access_decision::denied) {
  key_text key_buffer = buffer_of<key_room>(key);
  identity_text client_buffer = buffer_of<identity_room>(client);
  log_line line = format_log_line(key_buffer, client_buffer, some_date, decision);
  // read_log_line takes a line without its line feed and reports no_verdict when one is left on.
  std::string_view text = line.view().substr(0, line.size() - 1);
  log_line_fields fields;
  log_line_fault fault = read_log_line(text, fields);
  if (fault != log_line_fault::none) {
    return testing::AssertionFailure() << log_line_fault_text(fault) << ": " << text;
  }
  std::string key_room_text, client_room_text;
  std::string shown_client(client_buffer.view());
  // The mark is part of the field as written and reading does not remove it, so it belongs to the
  // expected client.
  if (client_buffer.overlong()) shown_client += overlong_mark;
  // The key is compared with the argument itself and not with its buffer, so callers must pass one
  // that fits key_room and holds no white space.
  if (unescape_log_field(fields.key, log_field::key, key_room_text) != key ||
      unescape_log_field(fields.client, log_field::client, client_room_text) != shown_client ||
      fields.date != some_date || fields.seconds != 891936309 || fields.verdict != decision) {
    return testing::AssertionFailure() << "read back differently: " << text;
  }
  return testing::AssertionSuccess();
}

TEST(LogLine, ReadsBackWhatWasWritten) {
  // A client that imitates a separator and a verdict is written with its quotes as \x22, so the
  // reader still finds the real verdict behind it. In the last case each byte of the key and of
  // the kept client becomes four characters, so the line must have room for four times both
  // buffers besides its fixed parts.
  struct {
    const char* name;
    std::string key;
    std::string client;
    access_decision decision;
  } cases[] = {
      {"plain", "members", "10.1.2.5", access_decision::granted},
      {"empty client", "k", "", access_decision::denied},
      {"the separator in both fields", "a\",\"b", "x\", \"y\", \"z", access_decision::granted},
      {"what looks like an escape", "k\\x0a", "\\x0a\\xc2\\x85\\", access_decision::denied},
      {"a verdict in the client", "k", "\", \"Access Granted", access_decision::denied},
      {"a date in the client", "k", "Tue Apr 07 08:05:09 1998", access_decision::granted},
      {"C1 controls beside other high bytes", "\xc2\x80\xc2", "\xc2\xc2\x9f\xc2\xa0\xc3\xa9",
       access_decision::granted},
      {"control bytes", "\x01\x1f\x7f", std::string("\t\n\r\0\x1b", 5), access_decision::denied},
      {"longest key, over-long client", std::string(key_room, '"'),
       std::string(identity_room + 9, '\x01'), access_decision::granted},
  };
  for (const auto& c : cases) EXPECT_TRUE(reads_back(c.key, c.client, c.decision)) << c.name;
}

TEST(LogLine, EveryByteReadsBack) {
  // 0xC2 goes in front as well because the writer escapes it together with a following 0x80 to
  // 0x9F and otherwise leaves it alone.
  for (int byte = 0; byte < 256; ++byte) {
    std::string one(1, static_cast<char>(byte));
    EXPECT_TRUE(reads_back("k", one)) << byte;
    EXPECT_TRUE(reads_back("k", "\xc2" + one)) << byte;
    // White space in a key is refused by read_log_line when raw and kept as text by
    // unescape_log_field when escaped, so it would not come back.
    if (!is_token_separator(static_cast<unsigned char>(byte))) {
      EXPECT_TRUE(reads_back(one, "c")) << byte;
      EXPECT_TRUE(reads_back("\xc2" + one, "c")) << byte;
    }
  }
}

TEST(LogLine, FieldsAsTheLineHoldsThem) {
  log_line_fields f;
  // A line written before the fields were escaped: the client's quote and
  // comma make no separator.
  ASSERT_EQ(read_log_line("\"k\", \"a\"b, c\", \"Tue Apr 07 08:05:09 1998\", \"Access Denied\"", f),
            log_line_fault::none);
  EXPECT_EQ(f.key, "k");
  EXPECT_EQ(f.client, "a\"b, c");
  EXPECT_EQ(f.date, "Tue Apr 07 08:05:09 1998");
  EXPECT_EQ(f.verdict, access_decision::denied);
  ASSERT_TRUE(f.time.has_value());
  EXPECT_EQ(f.time->day, 7);
  EXPECT_EQ(f.seconds, 891936309);
  ASSERT_EQ(read_log_line("\"k\\x01\", \"\", \"??? ??? ?? ??:??:?? ????\", \"Access Granted\"", f),
            log_line_fault::none);
  EXPECT_EQ(f.key, "k\\x01");
  EXPECT_EQ(f.client, "");
  EXPECT_EQ(f.date, unknown_log_date);
  // f still held the previous line's date, so time must be cleared here. Seconds are 0 for 1
  // January 1970 too, so a caller has to look at time to tell an unknown date.
  EXPECT_EQ(f.time, std::nullopt);
  EXPECT_EQ(f.seconds, 0);
  EXPECT_EQ(f.verdict, access_decision::granted);
}

TEST(LogLine, LinesNotInTheFormat) {
  const std::string date = "\"Tue Apr 07 08:05:09 1998\"";
  // Lines are judged from the end: the verdict, then the date, then key and client, and the first
  // of these that fails names the fault. The verdict alone therefore gives no_date although key
  // and client are absent too. With an x before the date, the last 24 characters of the field are
  // still a good date, so the fault falls on what stands before them. Two lines run together end
  // in a sound verdict and date, and the separators left in front make the line torn.
  struct {
    const char* name;
    std::string line;
    log_line_fault fault;
  } cases[] = {
      {"empty", "", log_line_fault::no_verdict},
      {"a quote", "\"", log_line_fault::no_verdict},
      {"space behind", "\"k\", \"c\", " + date + ", \"Access Denied\" ",
       log_line_fault::no_verdict},
      {"line feed behind", "\"k\", \"c\", " + date + ", \"Access Denied\"\n",
       log_line_fault::no_verdict},
      {"lower-case verdict", "\"k\", \"c\", " + date + ", \"Access granted\"",
       log_line_fault::no_verdict},
      {"verdict alone", "\", \"Access Denied\"", log_line_fault::no_date},
      {"hour 24", "\"k\", \"c\", \"Tue Apr 07 24:05:09 1998\", \"Access Denied\"",
       log_line_fault::no_date},
      {"30 February", "\"k\", \"c\", \"Mon Feb 30 08:05:09 2026\", \"Access Denied\"",
       log_line_fault::no_date},
      {"short year", "\"k\", \"c\", \"Tue Apr 07 08:05:09 98\", \"Access Denied\"",
       log_line_fault::no_date},
      {"no key", "\", " + date + ", \"Access Denied\"", log_line_fault::no_key_and_client},
      {"no client", "\"k\", " + date + ", \"Access Denied\"", log_line_fault::no_key_and_client},
      {"no opening quote", "k\", \"c\", " + date + ", \"Access Denied\"",
       log_line_fault::no_key_and_client},
      {"more before the date", "\"k\", \"c\", \"x" + date.substr(1) + ", \"Access Denied\"",
       log_line_fault::no_key_and_client},
      {"a fourth field", "\"k\", \"a\", \"b\", " + date + ", \"Access Denied\"",
       log_line_fault::torn},
      {"two lines run together",
       "\"k\", \"c\", " + date + ", \"Access Denied\"\"k\", \"c\", " + date + ", \"Access Denied\"",
       log_line_fault::torn},
      {"empty key", "\"\", \"c\", " + date + ", \"Access Denied\"", log_line_fault::bad_key},
      {"space in the key", "\"a b\", \"c\", " + date + ", \"Access Denied\"",
       log_line_fault::bad_key},
      {"tab in the key", "\"a\tb\", \"c\", " + date + ", \"Access Denied\"",
       log_line_fault::bad_key},
  };
  for (const auto& c : cases) {
    log_line_fields f;
    // On a fault the caller's fields must stay as they were; the key stands for them here.
    f.key = "untouched";
    EXPECT_EQ(read_log_line(c.line, f), c.fault) << c.name;
    EXPECT_EQ(f.key, "untouched") << c.name;
  }
}

TEST(LogLine, FaultsSaidAsKavrelCheckShowsThem) {
  struct {
    log_line_fault fault;
    std::string_view text;
  } cases[] = {
      {log_line_fault::none, ""},
      {log_line_fault::no_verdict, "it does not end with \"Access Granted\" or \"Access Denied\""},
      {log_line_fault::no_date, "it has no date of the form 'Www Mmm dd hh:mm:ss yyyy'"},
      {log_line_fault::no_key_and_client, "it has no quoted key and client"},
      {log_line_fault::torn, "a field holds the separator '\", \"': the line is torn or forged"},
      {log_line_fault::bad_key, "its key is empty or holds white space"},
  };
  for (const auto& c : cases) EXPECT_EQ(log_line_fault_text(c.fault), c.text) << c.text;
}

TEST(LogLine, EscapesReadBack) {
  // Decoding accepts just the spellings the writer produces, so upper-case hex, \x41 or an escape
  // cut short come back unchanged. A key keeps \x09 and \x0d as text, so decoding brings no such
  // white space into it. Decoded bytes are not looked at again: \x5cx0a becomes a backslash
  // followed by x0a and not a line feed.
  struct {
    const char* name;
    std::string field;
    log_field which;
    std::string bytes;
  } cases[] = {
      {"control byte", "a\\x0ab", log_field::client, "a\nb"},
      {"backslash and quote", "\\x5c\\x22", log_field::client, "\\\""},
      {"zero byte", "\\x00", log_field::client, std::string(1, '\0')},
      {"C1 control", "\\xc2\\x85", log_field::client, "\xc2\x85"},
      {"white space in the client", "\\x09\\x0d", log_field::client, "\t\r"},
      {"white space in a key stays text", "k\\x09\\x0d", log_field::key, "k\\x09\\x0d"},
      {"other controls in a key", "k\\x01\\x7f", log_field::key, "k\x01\x7f"},
      {"a byte the writer never escapes", "\\x41\\xc2\\xa0", log_field::client, "\\x41\\xc2\\xa0"},
      {"upper-case hex", "\\x0A", log_field::client, "\\x0A"},
      {"cut short", "a\\x0", log_field::client, "a\\x0"},
      {"C2 alone", "\\xc2", log_field::client, "\\xc2"},
      {"C2 before a control", "\\xc2\\x0a", log_field::client, "\\xc2\n"},
      {"lone backslashes", "\\\\x\\", log_field::client, "\\\\x\\"},
      {"escape after escape", "\\x5cx0a", log_field::client, "\\x0a"},
  };
  // Starts with old content and is reused for each case, so a result appended instead of replaced
  // would show.
  std::string room = "left over";
  for (const auto& c : cases) {
    EXPECT_EQ(unescape_log_field(c.field, c.which, room), c.bytes) << c.name;
  }
  // A field without a backslash is handed back as it is.
  std::string_view plain = "no escape \xc2\x85";
  // Equal pointers show that nothing was copied; such a result depends on the storage of the field
  // and not on room.
  EXPECT_EQ(unescape_log_field(plain, log_field::client, room).data(), plain.data());
}

}  // namespace
}  // namespace kavrel
