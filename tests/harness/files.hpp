// Files for the tests: temporary directories that are removed with all
// they hold, and whole files read and written.
#pragma once

#include <string>

namespace kavrel_test {

// Throws, naming `what` and errno, unless `ok`.
void check(bool ok, const char* what);

// A temporary directory below /tmp, removed with all it holds.
class temp_dir {
 public:
  temp_dir();
  ~temp_dir();
  temp_dir(const temp_dir&) = delete;
  temp_dir& operator=(const temp_dir&) = delete;

  const std::string& path() const { return path_; }
  // Writes a file below the directory, making the directories it needs;
  // returns its path.
  std::string write(const std::string& relative, const std::string& contents) const;
  std::string read(const std::string& relative) const;
  bool exists(const std::string& relative) const;

 private:
  std::string path_;
};

// A memory file holding `contents`, open for reading from its start; the
// caller closes it.
int memory_file(const std::string& contents);

// The whole file; empty when it cannot be read.
std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& contents);

}  // namespace kavrel_test
