// The builder of the system-call filter's program: from a table of
// allowed calls to the image that the kernel runs, made while the program
// is compiled where the table is a constant (base/syscall_filter.hpp gives
// the image the process's id and installs it).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <tuple>

#include <linux/filter.h>
#include <linux/seccomp.h>

#include "base/invariant.hpp"
#include "base/syscall_filter.hpp"

namespace kavrel {

namespace filter_building {

// What the filter answers a call outside the table: the end of the process,
// at once, by SIGSYS. A call that failed with EPERM would leave an attacker
// running to try the next one; a table that lists every call the process
// makes costs it nothing.
constexpr std::uint32_t refuse = SECCOMP_RET_KILL_PROCESS;
constexpr std::uint32_t allow = SECCOMP_RET_ALLOW;

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the low half of an argument comes first");

constexpr std::uint32_t word_offset(const argument_check& check) {
  std::size_t argument = check.argument;
  return static_cast<std::uint32_t>(offsetof(seccomp_data, args) + 8 * argument +
                                    (check.high ? 4 : 0));
}

constexpr bool same_word(const argument_check& a, const argument_check& b) {
  return a.argument == b.argument && a.high == b.high;
}

constexpr bool same_check(const argument_check& a, const argument_check& b) {
  return a.test == b.test && same_word(a, b) && a.value == b.value;
}

inline constexpr std::size_t max_checks = std::tuple_size_v<decltype(allowed_call::checks)>;

// The checks of a row that ask something, in their order.
struct check_list {
  std::array<argument_check, max_checks> at{};
  std::size_t size = 0;

  explicit constexpr check_list(const allowed_call& row) {
    for (const argument_check& c : row.checks) {
      if (c.test != word_test::none) at[size++] = c;
    }
  }
  constexpr bool has(const argument_check& check) const {
    return std::any_of(at.begin(), at.begin() + size,
                       [&](const argument_check& c) { return same_check(c, check); });
  }
};

// The builder's bounds: distinct calls of a table, and rows of one call.
constexpr std::size_t max_calls = 64;
constexpr std::size_t max_alternatives = 4;
constexpr std::size_t max_labels = 2 + max_calls * (2 + max_alternatives * max_checks * 2);

// A place in the program that jumps go to, known by its number until
// the program is laid out; `next` is the instruction that follows.
using label = std::uint16_t;
constexpr label next = UINT16_MAX;
constexpr label allowing = 0;
constexpr label refusing = 1;

// One call of the table: where its first row stands (the order in which
// the program tries the calls), whether every use is allowed or fails with
// an errno (at the label `failing`), and else its rows and the labels of
// the block that checks them.
struct call_entry {
  std::uint32_t number;
  std::uint8_t rank;
  bool every_use;
  std::uint8_t alternatives;
  std::uint8_t block;  // the entry whose block checks the same rows
  label nodes;         // the first label of that block's checks
  std::array<const allowed_call*, max_alternatives> rows;
  std::uint16_t fails_with = 0;
  label failing = 0;
};

// Consecutive call numbers with the same answer: every use allowed, or
// the same block of checks.
struct call_run {
  std::uint32_t low;
  std::uint32_t high;
  std::uint8_t rank;
  label target;
};

constexpr bool same_rows(const call_entry& a, const call_entry& b) {
  if (a.alternatives != b.alternatives) return false;
  for (std::size_t k = 0; k < a.alternatives; ++k) {
    const auto& x = a.rows[k]->checks;
    const auto& y = b.rows[k]->checks;
    if (!std::equal(x.begin(), x.end(), y.begin(), same_check)) return false;
  }
  return true;
}

class filter_builder {
 public:
  constexpr filter_image build(std::span<const allowed_call> calls);

 private:
  constexpr void put(sock_filter f, label if_true = next, label if_false = next);
  constexpr void load(std::uint32_t offset) { put(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offset)); }
  constexpr void ret(std::uint32_t action) { put(BPF_STMT(BPF_RET | BPF_K, action)); }
  constexpr void jump(std::uint16_t test, std::uint32_t k, label if_true, label if_false) {
    put(BPF_JUMP(BPF_JMP | test | BPF_K, k, 0, 0), if_true, if_false);
  }
  constexpr label new_label() {
    KAVREL_INVARIANT(labels_ < max_labels);
    return static_cast<label>(labels_++);
  }
  constexpr void place(label l) { where_[l] = static_cast<std::uint8_t>(size_); }
  constexpr void resolve();

  constexpr void gather(std::span<const allowed_call> calls);
  constexpr void fail(call_entry& e, const allowed_call& row);
  constexpr void share_blocks();
  constexpr std::size_t gather_runs();
  constexpr call_entry& entry_of(long number, std::size_t rank);
  constexpr void order_runs(std::size_t count);
  constexpr label target_of(const call_entry& e) const;
  constexpr void dispatch();
  constexpr void dispatch_run(std::uint32_t low, std::uint32_t high, label target, label after);
  constexpr void check_block(const call_entry& e);
  constexpr label node(const call_entry& e, std::size_t row, std::size_t check, bool loaded) const;
  constexpr label on_failure(const call_entry& e, std::size_t row, std::size_t check);
  constexpr void test(const argument_check& check, label holds, label fails);
  constexpr void returns();

  filter_image image_{};
  std::array<label, filter_room> if_true_{};
  std::array<label, filter_room> if_false_{};
  std::size_t size_ = 0;
  std::array<std::uint8_t, max_labels> where_{};
  std::size_t labels_ = 0;
  std::array<call_entry, max_calls> entries_{};
  std::size_t calls_ = 0;
  std::array<call_run, max_calls> runs_{};
  // Which checks of the block being written are jumped to, with the word
  // still to load or already loaded.
  std::array<std::array<std::array<bool, 2>, max_checks>, max_alternatives> wanted_{};
};

constexpr void filter_builder::put(sock_filter f, label if_true, label if_false) {
  KAVREL_INVARIANT(size_ < filter_room);
  image_.code[size_] = f;
  if_true_[size_] = if_true;
  if_false_[size_] = if_false;
  ++size_;
}

// Every jump goes forward, to a label placed by now.
constexpr void filter_builder::resolve() {
  for (std::size_t i = 0; i < size_; ++i) {
    if (BPF_CLASS(image_.code[i].code) != BPF_JMP) continue;
    auto offset = [&](label l) {
      if (l == next) return std::uint8_t{0};
      KAVREL_INVARIANT(where_[l] > i && where_[l] - i - 1 <= UINT8_MAX);
      return static_cast<std::uint8_t>(where_[l] - i - 1);
    };
    image_.code[i].jt = offset(if_true_[i]);
    image_.code[i].jf = offset(if_false_[i]);
  }
}

constexpr call_entry& filter_builder::entry_of(long number, std::size_t rank) {
  for (std::size_t i = 0; i < calls_; ++i) {
    if (entries_[i].number == number) return entries_[i];
  }
  KAVREL_INVARIANT(calls_ < max_calls && number >= 0 && number < UINT32_MAX);
  entries_[calls_] = {static_cast<std::uint32_t>(number),
                      static_cast<std::uint8_t>(rank),
                      false,
                      0,
                      static_cast<std::uint8_t>(calls_),
                      0,
                      {},
                      0,
                      0};
  return entries_[calls_++];
}

// A call whose every use fails: its row is its only one, and asks nothing.
constexpr void filter_builder::fail(call_entry& e, const allowed_call& row) {
  KAVREL_INVARIANT(e.fails_with == 0 && !e.every_use && e.alternatives == 0 &&
                   check_list(row).size == 0 && row.fails_with <= SECCOMP_RET_DATA);
  e.fails_with = row.fails_with;
  e.failing = new_label();
}

// The calls of the table, each with its rows.
constexpr void filter_builder::gather(std::span<const allowed_call> calls) {
  KAVREL_INVARIANT(calls.size() <= UINT8_MAX);
  for (std::size_t i = 0; i < calls.size(); ++i) {
    call_entry& e = entry_of(calls[i].number, i);
    KAVREL_INVARIANT(e.fails_with == 0);
    if (calls[i].fails_with != 0) {
      fail(e, calls[i]);
      continue;
    }
    if (check_list(calls[i]).size == 0) e.every_use = true;
    if (e.every_use) continue;
    KAVREL_INVARIANT(e.alternatives < max_alternatives);
    e.rows[e.alternatives++] = &calls[i];
  }
}

// The blocks that check the calls' rows: one per set of rows, shared by
// the calls that have the same.
constexpr void filter_builder::share_blocks() {
  for (std::size_t i = 0; i < calls_; ++i) {
    call_entry& e = entries_[i];
    if (e.every_use || e.fails_with != 0) continue;
    for (std::size_t j = 0; j < i && e.block == i; ++j) {
      if (!entries_[j].every_use && entries_[j].fails_with == 0 && same_rows(entries_[j], e))
        e.block = static_cast<std::uint8_t>(j);
    }
    e.nodes = e.block == i ? static_cast<label>(labels_) : entries_[e.block].nodes;
    if (e.block == i) labels_ += max_alternatives * max_checks * 2;
    KAVREL_INVARIANT(labels_ <= max_labels);
  }
}

constexpr label filter_builder::target_of(const call_entry& e) const {
  if (e.fails_with != 0) return e.failing;
  return e.every_use ? allowing : node(entries_[e.block], 0, 0, false);
}

// The label of a check of a block: its load, or its test where the word is
// in the accumulator already.
constexpr label filter_builder::node(const call_entry& e, std::size_t row, std::size_t check,
                                     bool loaded) const {
  return static_cast<label>(e.nodes + (row * max_checks + check) * 2 + (loaded ? 1 : 0));
}

// The runs of consecutive numbers with the same answer, each where the
// first of its calls stands in the table.
constexpr std::size_t filter_builder::gather_runs() {
  std::array<const call_entry*, max_calls> sorted{};
  for (std::size_t i = 0; i < calls_; ++i) sorted[i] = &entries_[i];
  std::sort(sorted.begin(), sorted.begin() + calls_,
            [](const call_entry* a, const call_entry* b) { return a->number < b->number; });
  std::size_t count = 0;
  for (std::size_t i = 0; i < calls_; ++i) {
    const call_entry& e = *sorted[i];
    call_run* last = count == 0 ? nullptr : &runs_[count - 1];
    if (last && last->high + 1 == e.number && last->target == target_of(e)) {
      last->high = e.number;
      last->rank = std::min(last->rank, e.rank);
    } else {
      runs_[count++] = {e.number, e.number, e.rank, target_of(e)};
    }
  }
  return count;
}

// The runs in the order of their ranks, sorted in place: a stable sort
// would take a buffer from the heap, the process's first allocation.
constexpr void filter_builder::order_runs(std::size_t count) {
  for (std::size_t i = 1; i < count; ++i) {
    for (std::size_t j = i; j > 0 && runs_[j - 1].rank > runs_[j].rank; --j) {
      std::swap(runs_[j - 1], runs_[j]);
    }
  }
}

// The number in the accumulator, the runs are tried one after the other,
// in the order of the table, whose most frequent calls come first: a run
// takes two tests, or one from 0, and a lone number one. The last run's
// miss refuses.
constexpr void filter_builder::dispatch() {
  std::size_t count = gather_runs();
  order_runs(count);
  for (std::size_t i = 0; i < count; ++i) {
    label after = i + 1 == count ? refusing : new_label();
    dispatch_run(runs_[i].low, runs_[i].high, runs_[i].target, after);
    if (after != refusing) place(after);
  }
}

constexpr void filter_builder::dispatch_run(std::uint32_t low, std::uint32_t high, label target,
                                            label after) {
  if (low == 0 && high > 0) return jump(BPF_JGT, high, after, target);
  if (high - low >= 2) {
    jump(BPF_JGT, high, after, next);
    return jump(BPF_JGE, low, target, after);
  }
  for (std::uint32_t n = low; n <= high; ++n) jump(BPF_JEQ, n, target, n == high ? after : next);
}

constexpr void filter_builder::test(const argument_check& check, label holds, label fails) {
  switch (check.test) {
    case word_test::equal:
      return jump(BPF_JEQ, check.value, holds, fails);
    case word_test::own_process:  // the id, written in by for_process()
      KAVREL_INVARIANT(image_.own_process_tests < image_.own_process_at.size());
      image_.own_process_at[image_.own_process_tests++] = static_cast<std::uint8_t>(size_);
      return jump(BPF_JEQ, 0, holds, fails);
    case word_test::without_bits:
      return jump(BPF_JSET, check.value, fails, holds);
    case word_test::none:
      break;
  }
  KAVREL_INVARIANT(false);
}

// Where a failed check of a row goes: to the first later row that does not
// ask the same, past the checks of its head that the earlier ones of this
// row have passed; to the refusal when none is left.
constexpr label filter_builder::on_failure(const call_entry& e, std::size_t row,
                                           std::size_t check) {
  check_list failed(*e.rows[row]);
  for (std::size_t k = row + 1; k < e.alternatives; ++k) {
    check_list other(*e.rows[k]);
    if (other.has(failed.at[check])) continue;
    std::size_t known = 0;
    while (known < other.size && known < check && same_check(other.at[known], failed.at[known])) {
      ++known;
    }
    if (known == other.size) return allowing;
    bool loaded = same_word(other.at[known], failed.at[check]);
    wanted_[k][known][loaded ? 1 : 0] = true;
    return node(e, k, known, loaded);
  }
  return refusing;
}

// The checks of a call's rows, each row's in turn; a check that holds goes
// on to the row's next, or allows after its last. A word is loaded only
// where the accumulator does not hold it already.
constexpr void filter_builder::check_block(const call_entry& e) {
  wanted_ = {};
  wanted_[0][0][0] = true;
  for (std::size_t k = 0; k < e.alternatives; ++k) {
    check_list row(*e.rows[k]);
    for (std::size_t m = 0; m < row.size; ++m) {
      if (!wanted_[k][m][0] && !wanted_[k][m][1]) continue;
      place(node(e, k, m, false));
      if (wanted_[k][m][0]) load(word_offset(row.at[m]));
      place(node(e, k, m, true));
      label holds = allowing;
      if (m + 1 < row.size) {
        bool loaded = same_word(row.at[m + 1], row.at[m]);
        wanted_[k][m + 1][loaded ? 1 : 0] = true;
        holds = node(e, k, m + 1, loaded);
      }
      test(row.at[m], holds, on_failure(e, k, m));
    }
  }
}

// The program's ends: allowing, refusing, and failing each call that
// fails with its errno.
constexpr void filter_builder::returns() {
  place(allowing);
  ret(allow);
  place(refusing);
  ret(refuse);
  for (std::size_t i = 0; i < calls_; ++i) {
    if (entries_[i].fails_with == 0) continue;
    place(entries_[i].failing);
    ret(SECCOMP_RET_ERRNO | entries_[i].fails_with);
  }
}

constexpr filter_image filter_builder::build(std::span<const allowed_call> calls) {
  size_ = 0;
  calls_ = 0;
  labels_ = 2;
  gather(calls);
  share_blocks();
  // The kernel tries the filter on every call number of both of the
  // machine's ABIs as it installs it, to cache the calls it always allows;
  // a load of an argument ends such a try at once, so the program begins
  // with one, and every try takes one step (after the architecture's test,
  // three steps took 8 us more of an install of 56 us). The cache saves a
  // process of a hundred calls less than it takes to build: each try walks
  // the tests of the numbers, and with the cache the install took 2.5 times
  // as long (about 90 us more) to save about 3 us on a hundred calls.
  load(offsetof(seccomp_data, args));
  load(offsetof(seccomp_data, arch));
  jump(BPF_JEQ, filter_arch, next, refusing);
  // Calls of another ABI on the same architecture (x32 on x86-64) carry
  // numbers of their own, which no row names: they are refused too.
  load(offsetof(seccomp_data, nr));
  dispatch();
  for (std::size_t i = 0; i < calls_; ++i) {
    const call_entry& e = entries_[i];
    if (!e.every_use && e.fails_with == 0 && e.block == i) check_block(e);
  }
  returns();
  resolve();
  image_.size = size_;
  return image_;
}

}  // namespace filter_building

// The image of the filter that allows the calls of `calls` and ends the
// process at any other (and at any call of another architecture or ABI).
constexpr filter_image build_filter_image(std::span<const allowed_call> calls) {
  filter_building::filter_builder builder;
  return builder.build(calls);
}

}  // namespace kavrel
