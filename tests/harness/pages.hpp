// The replies the request program is expected to send, written out here
// once, byte for byte: the header and the eight error pages.
#pragma once

#include <string>

namespace kavrel_test {

// The reply header, sent before anything else.
std::string header();

enum class page {
  wrong_syntax,
  wrong_cgi_call,
  empty_or_missing_key,
  missing_start_up_file,
  missing_key,
  missing_users_file,
  missing_ok_file,
  missing_not_ok_file,
};

// The error page behind the header; `value` stands in its placeholder as
// the page shows it (escaped, with the over-long mark). The first three
// pages have none.
std::string error_page(page which, const std::string& value = "");

// The whole reply of an error page: the header, then the page.
inline std::string error_reply(page which, const std::string& value = "") {
  return header() + error_page(which, value);
}

}  // namespace kavrel_test
