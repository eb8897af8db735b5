/*
 * Writes the reply header and the error pages to reply_out. send_error_page picks a heading and
 * message by the enum value, puts the escaped value in place of the message's placeholder and ends
 * the process. It does not send the header itself, so send_reply_header has to come first.
 */
#include "reply/reply.hpp"

#include <iterator>

#include "base/process.hpp"

namespace kavrel {

namespace {

struct page_text {
  std::string_view heading;
  // The message lines; a '\x01' in them stands for the placeholder.
  std::string_view message;
};

constexpr char placeholder = '\x01';

// The entries stand in the order of the error_page enum, which is used as the index. The space
// after \x01 also ends the escape, which would otherwise take in a following hex digit.
constexpr page_text page_texts[] = {
    {"Wrong Syntax", "only form requests are accepted!\n"},
    {"Wrong CGI call", "CGI has been called outside its form!\n"},
    {"Empty or missing key",
     "in the form there must be an input field with name \"Key\",\n"
     "type \"hidden\" and a non empty value!\n"},
    {"Missing start-up file", "cannot open \x01 file!\n"},
    {"Missing key", "cannot find \x01 key!\n"},
    {"Missing users file", "cannot open \x01 file!\n"},
    {"Missing OK file", "cannot open \x01 file!\n"},
    {"Missing NOT OK file", "cannot open \x01 file!\n"},
};

constexpr std::string_view page_top =
    "<!DOCTYPE HTML Public \"-//W30//DTD W3 HTML 3.0//EN\" -->\n"
    "<HTML>\n"
    "<HEAD>\n"
    "<TITLE>KAVREL</TITLE>\n"
    "</HEAD>\n"
    "<BODY>\n"
    "<H1>";

constexpr std::string_view page_bottom =
    "</BIG></B></P>\n"
    "</BODY>\n"
    "</HTML>\n\n";

// This catches a missing or surplus text, but not two texts in the wrong order, and it relies on
// missing_not_ok_file staying the last enumerator.
static_assert(std::size(page_texts) ==
                  static_cast<std::size_t>(error_page::missing_not_ok_file) + 1,
              "one text for each page of the error_page enum");

const page_text& text_of(error_page page) {
  return page_texts[static_cast<int>(page)];
}

}  // namespace

std::string_view error_page_heading(error_page page) {
  return text_of(page).heading;
}

void send_reply_header() {
  reply_out.put("Content-type: text/html\n\n");
}

std::string_view html_reference(char byte) {
  switch (byte) {
    case '&':
      return "&amp;";
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    case '"':
      return "&quot;";
    default:
      return {};
  }
}

void put_html_escaped(out_stream& out, std::string_view text) {
  // start marks the first byte not yet written, so plain runs go out in one piece: "a<b" is put as
  // "a", "&lt;" and "b".
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::string_view ref = html_reference(text[i]);
    if (ref.empty()) continue;
    out.put(text.substr(start, i - start));
    out.put(ref);
    start = i + 1;
  }
  out.put(text.substr(start));
}

void send_error_page(error_page page, std::string_view value, bool cut) {
  const page_text& text = text_of(page);
  reply_out.put(page_top);
  reply_out.put(text.heading);
  reply_out.put("</H1>\n<P><B><BIG>\n");
  std::string_view message = text.message;
  std::size_t hole = message.find(placeholder);
  // A message without a placeholder ignores both value and cut.
  if (hole == std::string_view::npos) {
    reply_out.put(message);
  } else {
    reply_out.put(message.substr(0, hole));
    put_html_escaped(reply_out, value);
    if (cut) reply_out.put(overlong_mark);
    reply_out.put(message.substr(hole + 1));
  }
  reply_out.put(page_bottom);
  // Ending the process here is what keeps the [[noreturn]] promise; callers have no path for going
  // on after an error page.
  end_process(-1);
}

}  // namespace kavrel
