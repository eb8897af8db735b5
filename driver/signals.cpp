#include "driver/signals.hpp"

#include <csignal>

#include <unistd.h>

namespace kavrel {

namespace {

void set_handler(int signal_number, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
}

}  // namespace

void ignore_signal(int /*signal_number*/) {
  // sigaction is async-signal-safe and leaves errno alone on success.
  set_handler(SIGINT, ignore_signal);
  set_handler(SIGTERM, ignore_signal);
}

void install_signal_handlers() {
  set_handler(SIGINT, ignore_signal);
  set_handler(SIGTERM, ignore_signal);
  set_handler(SIGPIPE, SIG_IGN);
  // A write past the file-size limit then fails with EFBIG, as any failed
  // write does, instead of ending the process.
  set_handler(SIGXFSZ, SIG_IGN);
}

void limit_wall_time(unsigned seconds) {
  set_handler(SIGALRM, SIG_DFL);
  sigset_t alarm_only;
  sigemptyset(&alarm_only);
  sigaddset(&alarm_only, SIGALRM);
  sigprocmask(SIG_UNBLOCK, &alarm_only, nullptr);
  alarm(seconds);
}

}  // namespace kavrel
