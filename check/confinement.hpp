// kavrel-check --confinement: which confinement the running kernel gives the
// request program of this build.
#pragma once

#include <string>

namespace kavrel::check {

// The report: a line for the system-call filter, one for the file system
// and one for the build.
std::string confinement_report();

// 0 when the request process is confined at both steps, 1 when a step is
// missing.
int confinement_status();

}  // namespace kavrel::check
