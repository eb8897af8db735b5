/*
 * Puts a site's own directory in for '@', both in the files written when the site is built and in
 * the arguments of each later run.
 */
#include "check/site.hpp"

namespace kavrel_test {

std::string placed(const std::string& text, const std::string& dir) {
  std::string out;
  // Goes over `text` alone, so an '@' within `dir` is not replaced again.
  for (char c : text) {
    if (c == '@') {
      out += dir;
    } else {
      out += c;
    }
  }
  return out;
}

site::site(const file_map& files) {
  for (const auto& [name, contents] : files) dir_.write(name, placed(contents));
}

run_result site::check(const std::vector<std::string>& args) const {
  run_options options;
  for (const std::string& arg : args) options.args.push_back(placed(arg));
  options.cwd = dir();
  return run_program(check_program_path(), options);
}

std::vector<std::string> home_args(std::vector<std::string> more) {
  // The '@' stays as it is here; site::check() replaces it when the arguments are run.
  std::vector<std::string> args = {"--home", "@", "--homes-file", "@/homes"};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

std::string check_program_path() {
  return KAVREL_CHECK_PROGRAM;
}
std::string built_in_homes_file() {
  return KAVREL_BUILT_IN_HOMES_FILE;
}

}  // namespace kavrel_test
