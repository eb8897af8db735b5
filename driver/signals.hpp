// Keeps interrupt and termination requests from disturbing a run.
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

}  // namespace kavrel
