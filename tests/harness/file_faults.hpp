// Faults given to the files of a site: what the lint and the request
// program must both meet as they are.
#pragma once

#include <string>
#include <vector>

namespace kavrel_test {

// The faults give_fault() knows.
extern const std::vector<std::string> file_faults;

// Gives the file at `path` the fault ("missing", "a directory", a link to
// "/dev/null", "unreadable" by chmod 0, "a socket"), or leaves it when
// `fault` is empty.
void give_fault(const std::string& path, const std::string& fault);

}  // namespace kavrel_test
