// Which texts can occur inside another: a text of at least gram_size bytes
// occurs inside another text (or repeats) only if each of its runs of
// gram_size bytes (its grams) occurs twice among all the texts, and a text
// of at least long_gram_size bytes only if each of its runs of that many
// bytes does too (which few long texts meet that short grams let through;
// counted only when the short grams leave enough long texts for it to pay).
// Counted in a table of two-bit counters indexed by a hash, so a text may
// be kept that need not be, but never dropped when it occurs elsewhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace kavrel::check {

inline constexpr std::size_t gram_size = 8;
inline constexpr std::size_t long_gram_size = 16;

// For each text, whether it is shorter than gram_size bytes or each of its
// grams of both sizes (those it is long enough for, and those counted) may
// occur more than once among all the texts.
std::vector<bool> may_occur_elsewhere(const std::vector<std::string_view>& texts);

// For each text, the lowest index of a text equal to it (its own when
// there is none before it, and for an empty text), found through a hash
// of the texts.
std::vector<std::uint32_t> first_of_same(const std::vector<std::string_view>& texts);

}  // namespace kavrel::check
