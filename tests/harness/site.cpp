/*
 * Writes a site's files into its temporary directory and runs the programs under test on them.
 * Posts go through post_raw, which builds the environment with form_env and hands the body to
 * run_kavrel, while check starts the check program with '@' replaced in its arguments. A
 * served_site also registers its home with accept_home, after its pages and rule are written.
 */
#include "harness/site.hpp"

#include <sstream>

namespace kavrel_test {

// The inserted `dir` is not scanned again, so an '@' inside it stays.
std::string placed(const std::string& text, const std::string& dir) {
  std::string out;
  for (char c : text) {
    if (c == '@') {
      out += dir;
    } else {
      out += c;
    }
  }
  return out;
}

std::vector<std::string> form_env(const std::string& body, std::vector<std::string> more) {
  std::vector<std::string> env = {"CONTENT_TYPE=application/x-www-form-urlencoded",
                                  "CONTENT_LENGTH=" + std::to_string(body.size())};
  env.insert(env.end(), more.begin(), more.end());
  return env;
}

site::site(const file_map& files) {
  for (const auto& [name, contents] : files) write(placed(name), placed(contents));
}

std::vector<std::string> site::log_lines() const {
  std::vector<std::string> lines;
  std::istringstream in(log());
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

run_result site::check(const std::vector<std::string>& args) const {
  run_options options;
  for (const std::string& arg : args) options.args.push_back(placed(arg));
  options.cwd = dir();
  return run_program(check_program_path(), options);
}

run_result site::post_raw(const std::string& body, std::vector<std::string> env,
                          std::vector<resource_limit> limits) const {
  env.push_back("TZ=UTC0");
  run_options options = request(body, std::move(env));
  options.limits = std::move(limits);
  return run_kavrel(options);
}

// The .keep file is there only so that writing it creates the log directory.
served_site::served_site(const std::string& users, const std::string& ok_page,
                         const std::string& not_ok_page)
    : site(file_map{{"dormast/log/.keep", ""}}), ok_page_(ok_page), not_ok_page_(not_ok_page) {
  write("ok", ok_page);
  write("no", not_ok_page);
  rule("k", users);
  accept_home(home());
}

// For key "k" the start-up file is one line: k, then the full paths of users, ok and no, separated
// by spaces.
void served_site::rule(const std::string& key, const std::string& users) const {
  set_start_up_file(key + " " + path("users") + " " + path("ok") + " " + path("no") + "\n");
  write("users", users);
}

// The '@' signs stay in the result; site::check replaces them when it runs the program.
std::vector<std::string> home_args(std::vector<std::string> more) {
  std::vector<std::string> args = {"--home", "@", "--homes-file", "@/homes"};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

}  // namespace kavrel_test
