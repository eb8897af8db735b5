// The main of every test program that runs the programs under test or
// reaches their fixed location: the process is sealed off from /dormast
// before any test runs, and where the seal cannot be had every test of the
// program is skipped, saying why, rather than run against the host.
#include <gtest/gtest.h>

#include <string>

#include "harness/seal.hpp"

namespace {

// Skips each test before it starts (a skip in a global environment would
// leave the tests counted as passed).
class skip_unsealed : public ::testing::EmptyTestEventListener {
 public:
  void OnTestStart(const ::testing::TestInfo&) override {
    GTEST_SKIP() << "no private mount namespace to hide the host's /dormast ("
                 << kavrel_test::why_not_sealed()
                 << "); the tests of this program could reach it and are skipped";
  }
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!GTEST_FLAG_GET(list_tests) && !kavrel_test::seal_fixed_location().empty()) {
    ::testing::UnitTest::GetInstance()->listeners().Append(new skip_unsealed);
  }
  return RUN_ALL_TESTS();
}
