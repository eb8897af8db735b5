/*
 * Fits a prebuilt filter image to the running process and hands it to the kernel.
 */
#include "base/syscall_filter.hpp"

#include <cstdint>

#include <linux/filter.h>
#include <unistd.h>

#include "base/sys.hpp"

namespace kavrel {

bool syscall_filter_built() {
  return filter_arch != 0;
}

filter_image for_process(const filter_image& image, std::uint32_t pid) {
  // Only this copy is patched, so one image serves any process.
  filter_image program = image;
  for (std::size_t i = 0; i < image.own_process_tests; ++i) {
    program.code[image.own_process_at[i]].k = pid;
  }
  return program;
}

bool install_syscall_filter(const filter_image& image) {
  if (!syscall_filter_built()) return false;
  filter_image program = for_process(image, static_cast<std::uint32_t>(getpid()));
  // At most filter_room, 255, instructions, so the size fits 16 bits.
  sock_fprog kernels{static_cast<unsigned short>(program.size), program.code.data()};
  return sys.set_seccomp_filter(&kernels) == 0;
}

}  // namespace kavrel
