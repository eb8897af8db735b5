// The reply on standard output: its header and the error pages.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/rooms.hpp"
#include "base/streams.hpp"

namespace kavrel {

enum class error_page {
  wrong_syntax,
  wrong_cgi_call,
  empty_or_missing_key,
  missing_start_up_file,
  missing_key,
  missing_users_file,
  missing_ok_file,
  missing_not_ok_file,
};

// The heading of a page, as shown in its <H1> line.
std::string_view error_page_heading(error_page page);

// Writes "Content-type: text/html" and the empty line that ends the header.
void send_reply_header();

// Writes the page behind the header already sent and ends the process with
// status -1. `value` takes the place of the page's placeholder, escaped for
// HTML; `cut` marks it as the kept head of an over-long text.
[[noreturn]] void send_error_page(error_page page, std::string_view value = {}, bool cut = false);

template <std::size_t Room>
[[noreturn]] void send_error_page(error_page page, const text_buffer<Room>& value) {
  send_error_page(page, value.view(), value.overlong());
}

// The character reference that stands for &, <, > or "; empty for every
// other byte.
std::string_view html_reference(char byte);

// Writes text with &, <, > and " as character references.
void put_html_escaped(out_stream& out, std::string_view text);

}  // namespace kavrel
