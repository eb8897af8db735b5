// The replies the request program is expected to send, written out here
// once, byte for byte: the header and the eight error pages.
#pragma once

#include <string>

#include "reply/reply.hpp"

namespace kavrel_test {

// The reply header, sent before anything else.
std::string header();

// The pages, by the names the program gives them; their texts are written
// out here.
using page = kavrel::error_page;

// The error page behind the header; `value` stands in its placeholder as
// the page shows it (escaped, with the over-long mark). The first three
// pages have none.
std::string error_page(page which, const std::string& value = "");

// The whole reply of an error page: the header, then the page.
inline std::string error_reply(page which, const std::string& value = "") {
  return header() + error_page(which, value);
}

}  // namespace kavrel_test
