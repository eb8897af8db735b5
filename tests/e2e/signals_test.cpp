// Interrupt and termination requests do not disturb a run.
#include <signal.h>
#include <unistd.h>

#include <string>

#include "e2e/site.hpp"

namespace kavrel_test {
namespace {

TEST_F(Site, SignalsDuringTheBodyAreIgnored) {
  rule("k", "10.1.");
  std::string body = "Home=" + home() + "&Key=k";
  run_options options{
      .env = {"CONTENT_LENGTH=" + std::to_string(body.size()), "REMOTE_ADDR=10.1.2.3"},
      .cwd = home()};
  run_result r = run_program_fed(program_path(), options, [&](pid_t pid, int in) {
    // By default either signal would end the program, so nothing is sent until its handlers are in
    // place.
    wait_for_signal_handlers(pid);
    for (std::size_t i = 0; i < body.size(); ++i) {
      // One byte for each write spreads the body over many reads, with a signal after each byte.
      ASSERT_EQ(write(in, &body[i], 1), 1);
      kill(pid, i % 2 ? SIGINT : SIGTERM);
      if (i % 5 == 0) usleep(1000);  // let some signals land inside read()
    }
    // All CONTENT_LENGTH bytes are written by now, so these signals can also land after the body,
    // while the reply is made.
    for (int i = 0; i < 20; ++i) kill(pid, i % 2 ? SIGINT : SIGTERM);
    close(in);
  });
  EXPECT_EQ(r.out, header() + "OK page\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(log().find("\"Access Granted\"\n"), std::string::npos);
}

}  // namespace
}  // namespace kavrel_test
