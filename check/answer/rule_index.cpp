// kavrel-check: the rules of a start-up file read once and found by their
// keys, as the lookup finds them.
#include "check/answer/rule_index.hpp"

#include <functional>
#include <limits>

#include "base/invariant.hpp"
#include "base/sys.hpp"
#include "check/common/path_map.hpp"

namespace kavrel::check {

namespace {

// The indexes kept at once; a replay meets one start-up file, two with a
// map.
constexpr std::size_t kept_start_up_indexes = 4;

// Puts a kept head back into a buffer as the reader left it: a head over
// its room is the buffer's whole room, and one byte more marks it so.
template <std::size_t Room>
void restore(text_buffer<Room>& buffer, std::string_view head, bool overlong) {
  buffer.assign(head);
  if (overlong) buffer.append("+");
}

}  // namespace

rule_index::rule_index(const path_text& start_up, std::int64_t max_bytes) {
  KAVREL_INVARIANT(max_bytes <= std::numeric_limits<std::uint32_t>::max());
  int fd = open_path(start_up);
  if (fd < 0) return;
  opened_ = true;
  {
    in_stream in(fd);
    complete_ = read_rules(in, max_bytes) && !in.failed();
  }
  close_fd(fd);
  build_slots();
}

// False when the file was read only in part.
bool rule_index::read_rules(in_stream& in, std::int64_t max_bytes) {
  key_text key;
  path_text paths[rule_field_count - 1];
  rule_reader reader(in, key, paths[0], paths[1], paths[2], line_counting::on);
  std::int64_t bytes = 0;  // of the tokens read, and one separator each
  while (reader.next()) {
    for (int f = 0; f < reader.fields(); ++f) {
      bytes += static_cast<std::int64_t>(reader.token(f).size) + 1;
    }
    std::size_t line = reader.token(0).line;
    if (bytes > max_bytes || line > std::numeric_limits<std::uint32_t>::max()) return false;
    add(key, paths, line);
  }
  return true;
}

void rule_index::add(const key_text& key, const path_text (&paths)[rule_field_count - 1],
                     std::size_t line) {
  rule r{static_cast<std::uint32_t>(texts_.size()), static_cast<std::uint32_t>(line), {}, 0};
  auto keep = [&](int f, std::string_view head, bool overlong) {
    texts_.append(head);
    r.sizes[f] = static_cast<std::uint8_t>(head.size());
    if (overlong) r.overlong = static_cast<std::uint8_t>(r.overlong | (1U << f));
  };
  keep(0, key.view(), key.overlong());
  for (int f = 1; f < rule_field_count; ++f) {
    keep(f, paths[f - 1].view(), paths[f - 1].overlong());
  }
  rules_.push_back(r);
}

std::string_view rule_index::field(const rule& r, int f) const {
  std::size_t at = r.at;
  for (int before = 0; before < f; ++before) at += r.sizes[before];
  return std::string_view(texts_).substr(at, r.sizes[f]);
}

std::size_t rule_index::slot_of(std::string_view key) const {
  std::size_t mask = slots_.size() - 1;
  std::size_t slot = std::hash<std::string_view>{}(key)&mask;
  while (slots_[slot] != 0 && field(rules_[slots_[slot] - 1], 0) != key) slot = (slot + 1) & mask;
  return slot;
}

// At most half the slots are taken, so that a search ends soon.
void rule_index::build_slots() {
  std::size_t size = 2;
  while (size < 2 * rules_.size()) size *= 2;
  slots_.assign(size, 0);
  for (std::size_t i = 0; i < rules_.size(); ++i) {
    if ((rules_[i].overlong & 1U) != 0) continue;  // selects no key
    std::size_t slot = slot_of(field(rules_[i], 0));
    if (slots_[slot] == 0) slots_[slot] = static_cast<std::uint32_t>(i + 1);
  }
}

// The first rule that selects the key, by the lookup's own comparison.
std::optional<std::size_t> rule_index::find(const key_text& key) const {
  if (key.overlong()) return std::nullopt;
  std::uint32_t taken = slots_[slot_of(key.view())];
  if (taken == 0) return std::nullopt;
  const rule& r = rules_[taken - 1];
  key_text rule_key;
  restore(rule_key, field(r, 0), (r.overlong & 1U) != 0);
  if (!key_selects_rule(rule_key, key)) return std::nullopt;
  return taken - 1;
}

void rule_index::fill_paths(const rule& r, const rule_paths& into) const {
  path_text* paths[] = {&into.users, &into.ok_page, &into.not_ok_page};
  for (int f = 1; f < rule_field_count; ++f) {
    restore(*paths[f - 1], field(r, f), (r.overlong & (1U << f)) != 0);
  }
}

// The three paths of the rule, each after its size and whether it is over
// its room, and whether the map is followed: what the opens of its files
// depend on.
std::string rule_index::files_of(const rule& r) const {
  std::string files(1, path_map_followed() ? '1' : '0');
  for (int f = 1; f < rule_field_count; ++f) {
    files.push_back(static_cast<char>(r.sizes[f]));
    files.push_back((r.overlong & (1U << f)) != 0 ? '1' : '0');
    files.append(field(r, f));
  }
  return files;
}

std::optional<lookup_result> rule_index::look_up(const key_text& key,
                                                 const rule_paths& into) const {
  if (!opened_) return std::nullopt;
  std::optional<std::size_t> found = find(key);
  if (!found && !complete_) return std::nullopt;
  if (!found) {
    // The reading went to the end: its buffers hold the last rule.
    if (!rules_.empty()) fill_paths(rules_.back(), into);
    return finish_lookup(key, into, 0);
  }
  const rule& r = rules_[*found];
  fill_paths(r, into);
  std::string files = files_of(r);
  if (opened_files_.contains(files)) return lookup_result{std::nullopt, *found + 1, r.line};
  lookup_result result = finish_lookup(key, into, *found + 1, r.line);
  if (!result.failure) opened_files_.insert(std::move(files));
  return result;
}

const rule_index& start_up_indexes::of(const path_text& start_up) {
  std::string file = mapped_path(start_up.view());
  auto found = indexes_.find(file);
  if (found == indexes_.end()) {
    if (indexes_.size() >= kept_start_up_indexes) indexes_.clear();
    found = indexes_.emplace(file, std::make_unique<rule_index>(start_up)).first;
  }
  return *found->second;
}

}  // namespace kavrel::check
