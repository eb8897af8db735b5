// Log lines compared without their dates.
#pragma once

#include <string>

namespace kavrel_test {

// `log` with the date of each line left out: the 24 bytes before the
// verdict that ends the line.
inline std::string without_dates(std::string log) {
  for (const char* verdict : {"\", \"Access Granted\"\n", "\", \"Access Denied\"\n"}) {
    for (std::size_t at = log.find(verdict); at != std::string::npos && at >= 24;
         at = log.find(verdict, at - 24 + 1)) {
      log.erase(at - 24, 24);
    }
  }
  return log;
}

}  // namespace kavrel_test
