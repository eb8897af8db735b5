// The search of the accepted homes file: look_up_home against the file's
// tokens compared one by one. A long file is searched a block of places
// at a time, and only a block that may hold the home is looked at closely;
// this holds that no entry is ever passed over, nor one found that is not
// whole.
//
// Input: a byte limiting every read (0: no limit, the reader's own read
// size, which long files need to reach the blocks), the home as a text of
// up to 255 bytes, then the homes file.
#include <cstdint>
#include <string>
#include <string_view>

#include "access/accepted_homes.hpp"
#include "fuzz_support.hpp"

namespace {

// Whether `home` is a whole token of `contents`, as the file is read.
bool listed(std::string_view contents, std::string_view home) {
  if (home.empty() || home.size() > kavrel::accepted_home_room) return false;
  for (std::string_view entry : kavrel_fuzz::split_tokens(contents)) {
    if (entry == home) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kavrel_fuzz::input_reader input(data, size);
  std::size_t chunk = input.byte();
  std::string home(input.text(255));
  std::string_view contents = input.rest();

  kavrel_fuzz::memory_file file(contents);
  std::string path = file.path();
  kavrel::home_answer answer;
  {
    kavrel_fuzz::short_reads reads(chunk);
    answer = kavrel::look_up_home(home, path.c_str());
  }
  kavrel::home_answer expected =
      listed(contents, home) ? kavrel::home_answer::accepted : kavrel::home_answer::not_accepted;
  kavrel_fuzz::require(answer == expected, "a home is accepted when it is an entry, and only then");
  return 0;
}
