#!/usr/bin/env bash
# KAVREL under Apache httpd with mod_cgid. With --double, Apache looks the
# visitor's host name up (HostnameLookups Double) and passes REMOTE_HOST.
# usage: apache.sh [--double] PROGRAM ACCEPTED_HOMES_FILE
lookups=Off
if [ "${1:-}" = --double ]; then lookups=Double; shift; fi
server_name="apache-lookups-$lookups"
source "$(dirname "$0")/lib.sh"

require_tools apache2 curl
[ -f /usr/lib/apache2/modules/mod_cgid.so ] || skip "no mod_cgid in /usr/lib/apache2/modules"
set_up "$1" "$2"
open_site_to_cgi_user

write_config() { write_apache_conf "$program" "$lookups"; }
start_server write_config apache2 -f "$work/apache.conf" -DFOREGROUND

if [ "$lookups" = Double ]; then
  # 127.0.0.1 is 'localhost' in the hosts file, both ways.
  run_cases localhost granted
else
  run_cases 127.0.0.1 denied
  # (Under Double these would look up names of addresses that have none.)
  address_cases
fi
finish
