#!/usr/bin/env bash
# KAVREL under Apache httpd with mod_cgid. With --double, Apache looks the
# visitor's host name up (HostnameLookups Double) and passes REMOTE_HOST.
# usage: apache.sh [--double] PROGRAM ACCEPTED_HOMES_FILE
lookups=Off
if [ "${1:-}" = --double ]; then lookups=Double; shift; fi
server_name="apache-lookups-$lookups"
source "$(dirname "$0")/lib.sh"

require_tools apache2 curl
modules=/usr/lib/apache2/modules
[ -f "$modules/mod_cgid.so" ] || skip "no mod_cgid in $modules"
set_up "$1" "$2"
open_site_to_cgi_user

write_config() {
  local user_lines=
  if [ "$(id -u)" -eq 0 ]; then user_lines=$'User www-data\nGroup www-data'; fi
  cat > "$work/apache.conf" <<CONF
ServerRoot "$work"
ServerName 127.0.0.1
Listen 127.0.0.1:$port
PidFile "$work/apache.pid"
ErrorLog "$work/apache-error.log"
DefaultRuntimeDir "$work"
Mutex file:$work default
$user_lines
LoadModule mpm_event_module $modules/mod_mpm_event.so
LoadModule authz_core_module $modules/mod_authz_core.so
LoadModule alias_module $modules/mod_alias.so
LoadModule cgid_module $modules/mod_cgid.so
LoadModule remoteip_module $modules/mod_remoteip.so
ScriptSock "$work/cgid.sock"
DocumentRoot "$site"
<Directory "/">
  Require all denied
</Directory>

# KAVREL as a CGI program.
ScriptAlias /cgi-bin/kavrel "$program"
<Location "/cgi-bin/kavrel">
  Require all granted
  # Its replies say "text/html" alone; the site's pages are UTF-8.
  AddDefaultCharset utf-8
  # Double: a reverse lookup whose name does not lead back to the address
  # gives no REMOTE_HOST.
  HostnameLookups $lookups
</Location>

# Behind a reverse proxy: REMOTE_ADDR becomes the client that the trusted
# proxy names, never what a client claims of itself.
RemoteIPHeader X-Forwarded-For
RemoteIPTrustedProxy 127.0.0.1
CONF
}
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
