/*
 * Gives a test its own directory under /tmp and moves whole files in and out as strings. The
 * members of temp_dir put path_ before a relative name and leave file contents to the free
 * functions, which take any path. Failures that go through check() become exceptions, while
 * reading a file that cannot be opened yields an empty string.
 */
#include "harness/files.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <ftw.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kavrel_test {

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

namespace {

int remove_entry(const char* path, const struct stat*, int, struct FTW*) {
  return std::remove(path);
}

}  // namespace

temp_dir::temp_dir() {
  std::string pattern = "/tmp/kavrel-test-XXXXXX";
  check(mkdtemp(pattern.data()) != nullptr, "mkdtemp");
  path_ = pattern;
}

temp_dir::~temp_dir() {
  // FTW_DEPTH visits what a directory holds before the directory itself, as remove() fails on one
  // that is not empty; FTW_PHYS keeps symbolic links from being followed out of the tree.
  nftw(path_.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

std::string temp_dir::write(const std::string& relative, const std::string& contents) const {
  std::string full = path_ + "/" + relative;
  // The search starts behind the slash that joins path_ and relative: "a/b/c" makes path_/a, then
  // path_/a/b. Where one exists already, mkdir fails and the loop just goes on.
  for (std::size_t slash = full.find('/', path_.size() + 1); slash != std::string::npos;
       slash = full.find('/', slash + 1)) {
    mkdir(full.substr(0, slash).c_str(), 0755);
  }
  write_file(full, contents);
  return full;
}

std::string temp_dir::read(const std::string& relative) const {
  return read_file(path_ + "/" + relative);
}

bool temp_dir::exists(const std::string& relative) const {
  return access((path_ + "/" + relative).c_str(), F_OK) == 0;
}

int memory_file(const std::string& contents) {
  int fd = memfd_create("contents", 0);
  check(fd >= 0, "memfd_create");
  check(write(fd, contents.data(), contents.size()) == static_cast<ssize_t>(contents.size()),
        "write");
  check(lseek(fd, 0, SEEK_SET) == 0, "lseek");
  return fd;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

void write_file(const std::string& path, const std::string& contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << contents;
  check(out.good(), "write");
}

}  // namespace kavrel_test
