// A site in a temporary directory whose home is accepted by the program
// under test: start-up file, users files, pages and log.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/harness.hpp"

namespace kavrel_test {

class Site : public ::testing::Test {
 protected:
  void SetUp() override {
    accept_home(home());
    dir.write("dormast/log/.keep", "");
  }

  const std::string& home() const { return dir.path(); }
  void start_up(const std::string& text) const { dir.write("dormast/conf/kavrel.ini", text); }
  // A rule `key` with the files users, ok and no, written as given.
  void rule(const std::string& key, const std::string& users) const {
    start_up(key + " users ok no\n");
    dir.write("users", users);
    dir.write("ok", "OK page\n");
    dir.write("no", "NOT OK page\n");
  }
  std::string log() const { return dir.read("dormast/log/kavrel.log"); }

  // Posts `fields` behind Home=<home>, from the site directory.
  // `limits` are set on the program before it starts.
  run_result post(const std::string& fields, std::vector<std::string> env = {},
                  std::vector<resource_limit> limits = {}) const {
    return post_raw("Home=" + home() + "&" + fields, std::move(env), std::move(limits));
  }
  run_result post_raw(const std::string& body, std::vector<std::string> env = {},
                      std::vector<resource_limit> limits = {}) const {
    env.push_back("CONTENT_TYPE=application/x-www-form-urlencoded");
    env.push_back("CONTENT_LENGTH=" + std::to_string(body.size()));
    env.push_back("TZ=UTC0");
    return run_kavrel({.env = env, .body = body, .cwd = home(), .limits = std::move(limits)});
  }

  temp_dir dir;
};

inline std::string missing(const std::string& heading, const std::string& what,
                           const std::string& value) {
  return error_page(heading,
                    "cannot " + what + " " + value + (what == "find" ? " key!\n" : " file!\n"));
}

}  // namespace kavrel_test
