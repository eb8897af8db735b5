// Checks of what the code holds to be true at a point, made in the Debug
// and sanitizer builds (KAVREL_CHECK_INVARIANTS, set by the build) and
// compiled out of the others, so that they cost a release nothing.
#pragma once

namespace kavrel {

// Whether this build checks its invariants.
#ifdef KAVREL_CHECK_INVARIANTS
inline constexpr bool invariants_checked = true;
#else
inline constexpr bool invariants_checked = false;
#endif

// Writes "kavrel: invariant broken at FILE:LINE: CONDITION" on standard
// error and aborts the process.
[[noreturn]] void invariant_broken(const char* condition, const char* file, int line) noexcept;

}  // namespace kavrel

// KAVREL_INVARIANT(condition): the condition must hold here. Compiled out
// of the builds that do not check invariants: it must have no effect.
#ifdef KAVREL_CHECK_INVARIANTS
#define KAVREL_INVARIANT(condition) \
  ((condition) ? void(0) : ::kavrel::invariant_broken(#condition, __FILE__, __LINE__))
#else
#define KAVREL_INVARIANT(condition) void(0)
#endif
