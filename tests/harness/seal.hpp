// The seal between the tests and the host's fixed location /dormast,
// where a real site may live.
//
// A test program that is sealed runs, with every program it starts, in a
// mount namespace of its own whose root is a fresh tmpfs: each entry of the
// host's root is bind-mounted into it under its own name, except /dormast,
// which is an empty directory of the tmpfs. Every other path is what it is
// on the host, so the build tree, /tmp and the system stay where the tests
// expect them; the host's /dormast, present or not, can be neither read nor
// written, and nothing is ever created on the host for the seal. In a
// chroot, whose root is no mount point, the root is first mounted onto
// itself in that namespace, when no mount made there can reach the host.
#pragma once

#include <string>

namespace kavrel_test {

// Seals the process. Must be called while it has one thread, before any
// test runs. Returns an empty text when sealed, otherwise why not and what
// would give the seal.
std::string seal_fixed_location();

// Whether the process is sealed, and why not when it is not.
bool sealed();
const std::string& why_not_sealed();

// Makes `path`, a file or a directory, read-only for this process and the
// programs it starts, whoever they run as, until destroyed. Needs the seal:
// the read-only mount lives in the sealed namespace only.
class read_only_mount {
 public:
  explicit read_only_mount(const std::string& path);
  ~read_only_mount();
  read_only_mount(const read_only_mount&) = delete;
  read_only_mount& operator=(const read_only_mount&) = delete;

 private:
  std::string path_;
};

}  // namespace kavrel_test
