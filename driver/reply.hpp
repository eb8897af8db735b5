// The reply on standard output: its header, the error pages and the end of
// the process.
#pragma once

#include <cstdint>
#include <string_view>

#include "driver/streams.hpp"
#include "driver/text_buffer.hpp"

namespace kavrel {

// Standard output. Everything of the reply goes through it, in order.
extern out_stream reply_out;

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

// Writes text with &, <, > and " as character references.
void put_html_escaped(out_stream& out, std::string_view text);

// Bytes of the request body that the program has left unread on standard
// input. Some web servers (Apache's mod_cgid, for one) drop the whole reply of
// a program that ends without reading its body, so end_process reads and
// drops them once the reply is out.
extern std::int64_t unread_body_bytes;

// Writes out the reply, reads and drops unread_body_bytes of standard input,
// and ends the process through the normal exit.
[[noreturn]] void end_process(int status);

}  // namespace kavrel
