// The system-call filter's checks of arguments on a real request run: in a
// log's folder, where the file system's guard lets a file be created after
// either step, the filter ends a request that creates one with a mode
// beyond the log's own.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "harness/files.hpp"
#include "harness/pages.hpp"
#include "harness/site.hpp"

namespace kavrel_test {
namespace {

struct filter_case {
  const char* step;
  const char* attempt;  // on a new file in the site's log folder
  bool ends;            // the filter ends the request, or the attempt is allowed
};

const filter_case filter_cases[] = {
    {"start", "setuid-create", true},
    {"rule", "setuid-create", true},
    {"start", "append", false},  // mode 0644: the same file may be created
    {"rule", "append", false},
};

TEST(ConfinementFilter, NoFileCreatedWithAModeBeyondTheLogsOwn) {
  const std::string planted = "dormast/log/planted";
  for (const filter_case& c : filter_cases) {
    std::string name = std::string(c.step) + " " + c.attempt;
    served_site s;
    run_options request = s.request_from("10.0.0.1", s.body());
    request.env.push_back("KAVREL_PROBE=" + name + " " + s.path(planted));
    run_result r = run_program(KAVREL_PROBE_PROGRAM, request);
    if (c.ends) {
      EXPECT_EQ(r.out, std::string(c.step) == "rule" ? header() : "") << name;
      EXPECT_EQ(r.err, "") << name;
      EXPECT_EQ(r.status, 128 + SIGSYS) << name;
      EXPECT_EQ(s.log(), "") << name;
    } else {
      EXPECT_EQ(r.out, s.ok_reply()) << name;
      EXPECT_EQ(r.err, "probe: " + name + ": allowed\n") << name;
      EXPECT_EQ(r.status, 0) << name;
    }
    EXPECT_EQ(s.exists(planted), !c.ends) << name;
  }
}

}  // namespace
}  // namespace kavrel_test
