#!/usr/bin/env bash
# KAVREL under lighttpd with mod_cgi, configured as the demo configures it.
# usage: lighttpd.sh PROGRAM ACCEPTED_HOMES_FILE
server_name=lighttpd
source "$(dirname "$0")/lib.sh"

require_tools lighttpd curl
set_up "$1" "$2"

write_config() {
  "$project_dir/scripts/write-lighttpd-conf" "$work/lighttpd.conf" "$port" "$site" "$program" "$work" \
    127.0.0.1
}
start_server write_config lighttpd -D -f "$work/lighttpd.conf"

# lighttpd sets REMOTE_ADDR only, so the rule of 'localhost' denies.
run_cases 127.0.0.1 denied
address_cases
finish
