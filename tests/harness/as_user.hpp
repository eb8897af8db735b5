// The web server's user for the tests that run the programs as it: run as
// root, the tests take on the unprivileged user nobody for each program
// they start; otherwise the programs run as the user the tests run as, who
// is unprivileged already. Either way a file the test makes unreadable
// (chmod 0) or a folder it closes is closed to the programs too.
#pragma once

#include <sys/types.h>

#include <string>

#include "harness/runner.hpp"

namespace kavrel_test {

struct web_user {
  std::string name;
  uid_t uid = 0;
  gid_t gid = 0;
  bool taken_on = false;  // whether the programs are started as it
};

const web_user& web_server_user();

// Runs the program at `path` as the web server's user.
run_result run_as_web_user(const std::string& path, const run_options& options);

// While it lives, the build tree is reachable for the web server's user in
// this process's namespace: where a folder above it is closed to that user
// (a build below /root), a tmpfs that holds only the build tree covers it.
// The test process must be sealed.
class reachable_build_tree {
 public:
  reachable_build_tree();
  ~reachable_build_tree();
  reachable_build_tree(const reachable_build_tree&) = delete;
  reachable_build_tree& operator=(const reachable_build_tree&) = delete;

 private:
  std::string covered_;
};

// While it lives, the file at `path` shows, in this process's namespace,
// the contents of another file of the same text that no one but root can
// read. The test process must be sealed.
class unreadable_stand_in {
 public:
  explicit unreadable_stand_in(const std::string& path);
  ~unreadable_stand_in();
  unreadable_stand_in(const unreadable_stand_in&) = delete;
  unreadable_stand_in& operator=(const unreadable_stand_in&) = delete;

 private:
  std::string path_;
  temp_dir scratch_;
};

}  // namespace kavrel_test
