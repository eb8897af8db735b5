// The command line, the reply header and the pages of phase 1, run through
// the real program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/pages.hpp"
#include "harness/runner.hpp"

namespace kavrel_test {
namespace {

// Starts the program with chosen arguments, environment and body, and compares standard output,
// standard error and exit status in full. Accepted version options end with status 0; a rejected
// command line answers on standard error only, while a faulty request gets its error page on
// standard output, both with status 255. No site is set up, so even a well-formed form gets no
// further than the missing start-up file.
const std::string rejected = "kavrel: wrong command line\nsyntax: kavrel [-v]\n";
const std::string version = "kavrel: NAME = \"KAVREL\", VERSION = \"0.1-ab\",\n";

TEST(CommandLine, VersionOptions) {
  for (const char* option : {"-v", "-V"}) {
    run_result r = run_kavrel({.args = {option}});
    EXPECT_EQ(r.out, version) << option;
    EXPECT_EQ(r.err, "") << option;
    EXPECT_EQ(r.status, 0) << option;
  }
}

// Only a single, exact option passes: "-v" given twice is refused like "-vv", and an empty
// argument still counts as one. The environment and the 5-byte body describe a form with a key,
// yet standard output must stay empty: the command line is judged before any page is sent.
TEST(CommandLine, RejectedArguments) {
  const std::vector<std::vector<std::string>> cases = {
      {"-vv"}, {"-version"}, {"v"},       {"/v"},          {"-x"},
      {""},    {"-v", "-v"}, {"-v", "x"}, {"a", "b", "c"},
  };
  for (const auto& args : cases) {
    run_result r = run_kavrel({.args = args, .env = {"CONTENT_LENGTH=5"}, .body = "Key=k"});
    EXPECT_EQ(r.out, "") << args[0];
    EXPECT_EQ(r.err, rejected) << args[0];
    EXPECT_EQ(r.status, 255) << args[0];
  }
}

TEST(RequestRun, NoEnvironmentIsWrongCgiCall) {
  run_result r = run_kavrel({});
  EXPECT_EQ(r.out, error_reply(page::wrong_cgi_call));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 255);
}

const std::string wrong_syntax = error_reply(page::wrong_syntax);
const std::string wrong_call = error_reply(page::wrong_cgi_call);
const std::string no_key = error_reply(page::empty_or_missing_key);
// What a request with a key but no accepted home meets next.
const std::string no_start_up =
    error_reply(page::missing_start_up_file, "/dormast/conf/kavrel.ini");

// `reply` is a reference, so it must name a string that outlives the table, such as the constants
// above. An error_reply(...) written directly in a row would be gone once the row is copied into
// the vector.
struct page_case {
  const char* name;
  std::vector<std::string> env;
  std::string body;
  const std::string& reply;
};

TEST(RequestRun, FormFaultPages) {
  // The one spelling accepted, compared exactly: other case or an added parameter is refused.
  // Leaving the variable out is accepted, but setting it empty is not.
  const std::string type = "CONTENT_TYPE=application/x-www-form-urlencoded";
  // The rows with a wrong type carry a good length and key, so that only the type can fail.
  // Further down the type is right and first the length, then the key is at fault. Names are
  // compared after decoding: "Key+" becomes "Key" with a space behind it, and "Ke%00y" holds a
  // zero byte, so neither counts as Key. The last two rows pass these checks and stop at the
  // start-up file.
  const std::vector<page_case> cases = {
      {"charset parameter",
       {"CONTENT_TYPE=application/x-www-form-urlencoded; charset=UTF-8", "CONTENT_LENGTH=9"},
       "Key=alpha",
       wrong_syntax},
      {"other case",
       {"CONTENT_TYPE=Application/X-WWW-Form-Urlencoded", "CONTENT_LENGTH=9"},
       "Key=alpha",
       wrong_syntax},
      {"empty type", {"CONTENT_TYPE=", "CONTENT_LENGTH=9"}, "Key=alpha", wrong_syntax},
      {"multipart",
       {"CONTENT_TYPE=multipart/form-data", "CONTENT_LENGTH=9"},
       "Key=alpha",
       wrong_syntax},
      {"no length", {type}, "Key=alpha", wrong_call},
      {"zero length", {type, "CONTENT_LENGTH=0"}, "Key=alpha", wrong_call},
      {"empty length", {type, "CONTENT_LENGTH="}, "Key=alpha", wrong_call},
      {"letters", {type, "CONTENT_LENGTH=abc"}, "Key=alpha", wrong_call},
      {"only separators", {type, "CONTENT_LENGTH=3"}, "&&&", no_key},
      {"lower-case name", {type, "CONTENT_LENGTH=7"}, "key=abc", no_key},
      {"name alone", {type, "CONTENT_LENGTH=3"}, "Key", no_key},
      {"empty value", {type, "CONTENT_LENGTH=4"}, "Key=", no_key},
      {"empty body", {type, "CONTENT_LENGTH=5"}, "", no_key},
      {"spaced name", {type, "CONTENT_LENGTH=8"}, "Key+=abc", no_key},
      {"zero byte in name", {type, "CONTENT_LENGTH=10"}, "Ke%00y=abc", no_key},
      {"no type, key", {"CONTENT_LENGTH=9"}, "Key=alpha", no_start_up},
      {"key", {type, "CONTENT_LENGTH=9"}, "Key=alpha", no_start_up},
  };
  for (const page_case& c : cases) {
    run_result r = run_kavrel({.env = c.env, .body = c.body});
    EXPECT_EQ(r.out, c.reply) << c.name;
    EXPECT_EQ(r.err, "") << c.name;
    EXPECT_EQ(r.status, 255) << c.name;
  }
}

}  // namespace
}  // namespace kavrel_test
