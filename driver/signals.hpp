// Keeps interrupt and termination requests from disturbing a run, and ends
// a run that outlasts its bound on the clock.
#pragma once

namespace kavrel {

// Handler of SIGINT and SIGTERM: installs itself again for both and
// returns. It touches nothing else.
void ignore_signal(int signal_number);

// Installs ignore_signal for SIGINT and SIGTERM, with SA_RESTART so that no
// read or write in progress is cut short, and ignores SIGPIPE and SIGXFSZ
// so that a write to a reader that has gone away, or past the file-size
// limit, merely fails. Failures are ignored.
void install_signal_handlers();

// Ends the process by SIGALRM (no core) once `seconds` have passed on the
// clock, whatever it is waiting for: a FIFO that no one writes, a mount
// that no longer answers. SIGALRM takes its default action, even where the
// process was started with it ignored or blocked. Set before the
// system-call filter, which refuses the timer's calls.
void limit_wall_time(unsigned seconds);

}  // namespace kavrel
