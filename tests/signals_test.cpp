// Interrupt and termination requests, a reader gone away and the file-size
// limit leave a run going. Their arrival during slow transfers:
// faults/signal_faults_test.cpp.
#include "driver/signals.hpp"

#include <gtest/gtest.h>

#include <csignal>

#include "base/process.hpp"
#include "harness/in_child.hpp"

namespace kavrel {
namespace {

TEST(SignalHandlers, TheRunGoesOn) {
  kavrel_test::child_result r = kavrel_test::run_in_child([] {
    install_signal_handlers();
    for (int round = 0; round < 3; ++round) {
      for (int signal_number : {SIGINT, SIGTERM, SIGPIPE, SIGXFSZ}) std::raise(signal_number);
    }
    reply_out.put("still running\n");
  });
  EXPECT_EQ(r.out, "still running\n");
  EXPECT_EQ(r.status, 0);
}

}  // namespace
}  // namespace kavrel
