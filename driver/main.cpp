/*
 * Passes the command line and the built-in homes file to run_kavrel, which never returns.
 */
#include "driver/entry.hpp"

#ifndef KAVREL_ACCEPTED_HOMES_FILE
#error "KAVREL_ACCEPTED_HOMES_FILE must name the accepted homes file"
#endif

int main(int argc, char** argv) {
  kavrel::run_kavrel(argc, argv, KAVREL_ACCEPTED_HOMES_FILE);
}
