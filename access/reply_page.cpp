/*
 * Copies the page that fits the decision to reply_out, block by block, so its size does not
 * matter.
 */
#include "access/reply_page.hpp"

#include "access/rule_lookup.hpp"
#include "base/process.hpp"
#include "base/sys.hpp"
#include "reply/reply.hpp"

namespace kavrel {

void copy_stream(in_stream& in, out_stream& out) {
  while (in.fill()) {
    out.put({in.begin(), in.available()});
    in.consume(in.available());
  }
}

void send_page_file(access_decision decision) {
  bool granted = decision == access_decision::granted;
  const path_text& path = granted ? ok_page_path : not_ok_page_path;
  int fd = open_path(path);
  if (fd < 0) {
    send_error_page(granted ? error_page::missing_ok_file : error_page::missing_not_ok_file, path);
  }
  bool failed;
  {
    in_stream in(fd);
    copy_stream(in, reply_out);
    failed = in.failed();
  }
  close_fd(fd);
  // By now part of the page may have gone to reply_out, so no error page can take its place.
  if (failed) end_process(-1);
}

}  // namespace kavrel
