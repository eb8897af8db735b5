/*
 * Builds the expected error pages from a table of texts and one fixed HTML frame, with the enum
 * value of the page as its row in the table.
 */
#include "harness/pages.hpp"

#include <iterator>

namespace kavrel_test {

namespace {

struct page_text {
  const char* heading;
  const char* before;  // the message up to the placeholder, or all of it
  const char* after;   // the message behind the placeholder
};

// In the order of the page enum.
const page_text golden_pages[] = {
    {"Wrong Syntax", "only form requests are accepted!\n", ""},
    {"Wrong CGI call", "CGI has been called outside its form!\n", ""},
    {"Empty or missing key",
     "in the form there must be an input field with name \"Key\",\n"
     "type \"hidden\" and a non empty value!\n",
     ""},
    {"Missing start-up file", "cannot open ", " file!\n"},
    {"Missing key", "cannot find ", " key!\n"},
    {"Missing users file", "cannot open ", " file!\n"},
    {"Missing OK file", "cannot open ", " file!\n"},
    {"Missing NOT OK file", "cannot open ", " file!\n"},
};

// The lookup in error_page() has no range check, so the row count is tied to the last enumerator
// here: eight rows need it to be 7. Rows in the wrong order would still compile.
static_assert(std::size(golden_pages) == static_cast<std::size_t>(page::missing_not_ok_file) + 1);

}  // namespace

std::string header() {
  return "Content-type: text/html\n\n";
}

std::string error_page(page which, const std::string& value) {
  const page_text& text = golden_pages[static_cast<int>(which)];
  std::string message = text.before;
  // An empty `after` marks a page without a placeholder, and a value passed for it is dropped.
  // Otherwise "/x/ok" for missing_ok_file gives "cannot open /x/ok file!".
  if (*text.after != '\0') message += value + text.after;
  return std::string(
             "<!DOCTYPE HTML Public \"-//W30//DTD W3 HTML 3.0//EN\" -->\n"
             "<HTML>\n<HEAD>\n<TITLE>KAVREL</TITLE>\n</HEAD>\n<BODY>\n<H1>") +
         text.heading + "</H1>\n<P><B><BIG>\n" + message + "</BIG></B></P>\n</BODY>\n</HTML>\n\n";
}

}  // namespace kavrel_test
