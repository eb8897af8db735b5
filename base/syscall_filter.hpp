// The system-call filter: a seccomp program, built from a table of the calls
// a process may make and the checks of their arguments, that the kernel runs
// on every later call of the process. Which calls, and why, is the caller's
// table; base/syscall_filter_builder.hpp turns it into the program's image,
// and this file installs it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include <linux/audit.h>
#include <linux/filter.h>

namespace kavrel {

// The architecture whose calls the filter allows; 0 where the build has no
// filter for the machine.
#if defined(__x86_64__)
inline constexpr std::uint32_t filter_arch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
inline constexpr std::uint32_t filter_arch = AUDIT_ARCH_AARCH64;
#else
inline constexpr std::uint32_t filter_arch = 0;
#endif

// What a check asks of one 32-bit half of an argument.
enum class word_test : std::uint8_t {
  none,          // nothing: a place of the row left empty
  equal,         // the word is `value`
  without_bits,  // the word has none of the bits of `value`
  own_process,   // the word is the id of the filtered process
};

// A check of one half of an argument of the call (the kernel gives each of
// the six arguments as 64 bits).
struct argument_check {
  word_test test = word_test::none;
  std::uint8_t argument = 0;  // 0 to 5
  bool high = false;          // the upper 32 bits, else the lower
  std::uint32_t value = 0;
};

constexpr argument_check low_word_is(std::uint8_t argument, std::uint32_t value) {
  return {word_test::equal, argument, false, value};
}
constexpr argument_check high_word_is(std::uint8_t argument, std::uint32_t value) {
  return {word_test::equal, argument, true, value};
}
constexpr argument_check low_word_without(std::uint8_t argument, std::uint32_t bits) {
  return {word_test::without_bits, argument, false, bits};
}
constexpr argument_check low_word_is_own_process(std::uint8_t argument) {
  return {word_test::own_process, argument, false, 0};
}

// One row of a table: a call, the checks that must all hold for it to be
// allowed, and why the process makes it. A row without checks allows every
// use of the call; several rows of one call are alternatives, the call
// being allowed when any of them holds. A row with `fails_with` set allows
// nothing: every use of the call fails with that errno and the process
// goes on, for a call that a path of the program makes and may see fail
// (such a row is the call's only one, without checks).
struct allowed_call {
  long number;
  std::array<argument_check, 3> checks;
  const char* why;
  std::uint16_t fails_with = 0;
};

// Whether this build has a filter for the machine it runs on (x86-64 and
// AArch64 have one).
bool syscall_filter_built();

// The room of a program: at 255 instructions every jump is within reach of
// its 8-bit offset.
inline constexpr std::size_t filter_room = 255;

// A filter's program as its table makes it, for any process: the tests
// that compare a word with the id of the filtered process hold 0.
struct filter_image {
  std::array<sock_filter, filter_room> code{};
  std::size_t size = 0;
  std::array<std::uint8_t, 8> own_process_at{};  // the places of those tests
  std::size_t own_process_tests = 0;
};

// The program of `image` for the process `pid`.
filter_image for_process(const filter_image& image, std::uint32_t pid);

// Installs the program of `image` for this process: from then on a call
// outside its table ends the process at once with SIGSYS. The process must
// have PR_SET_NO_NEW_PRIVS already: the caller sets it once for all of its
// guards. False, with the process unchanged, where the kernel has no
// seccomp filters or the build none for the machine; the process then runs
// unfiltered.
bool install_syscall_filter(const filter_image& image);

}  // namespace kavrel
