// A fixture site for kavrel-check: files below a temporary directory, and
// kavrel-check run in it. In file contents, arguments and expected output,
// '@' stands for the site's directory.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "e2e/harness.hpp"

namespace kavrel_test {

using file_map = std::map<std::string, std::string>;

// Every '@' replaced by `dir`.
std::string placed(const std::string& text, const std::string& dir);

class site {
 public:
  // Writes the files, '@' in their contents and names replaced.
  explicit site(const file_map& files);

  const std::string& dir() const { return dir_.path(); }
  std::string placed(const std::string& text) const { return kavrel_test::placed(text, dir()); }

  // Runs kavrel-check with the site as its working directory.
  run_result check(const std::vector<std::string>& args) const;

 private:
  temp_dir dir_;
};

// The start-up file's place below a home.
inline const std::string start_up = "dormast/conf/kavrel.ini";

// --home @ with the accepted homes file @/homes, which the site usually
// writes as "@\n".
std::vector<std::string> home_args(std::vector<std::string> more = {});

std::string check_program_path();
std::string built_in_homes_file();

}  // namespace kavrel_test
