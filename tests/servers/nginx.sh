#!/usr/bin/env bash
# KAVREL under nginx, which runs CGI programs through fcgiwrap.
# usage: nginx.sh PROGRAM ACCEPTED_HOMES_FILE
server_name=nginx
source "$(dirname "$0")/lib.sh"

require_tools nginx fcgiwrap curl
[ -f /etc/nginx/fastcgi_params ] || skip "no /etc/nginx/fastcgi_params (from nginx-common)"
set_up "$1" "$2"
open_site_to_cgi_user

# fcgiwrap runs the program as the CGI user; nginx's workers, as the same
# user, reach it through the socket.
run=$work/run
mkdir "$run"
as_cgi_user=()
if [ "$(id -u)" -eq 0 ]; then
  chown www-data: "$run"
  as_cgi_user=(setpriv --reuid=www-data --regid=www-data --init-groups)
fi
setsid "${as_cgi_user[@]}" fcgiwrap -c 4 -s "unix:$run/fcgiwrap.sock" > "$work/fcgiwrap.log" 2>&1 &
helper_pids+=($!)
for _ in $(seq 50); do [ -S "$run/fcgiwrap.sock" ] && break; sleep 0.1; done
[ -S "$run/fcgiwrap.sock" ] || { fail "fcgiwrap did not start: $(cat "$work/fcgiwrap.log")"; finish; }

write_config() {
  local user_line=
  if [ "$(id -u)" -eq 0 ]; then user_line='user www-data;'; fi
  cat > "$work/nginx.conf" <<CONF
$user_line
daemon off;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events {}
http {
  access_log off;
  client_body_temp_path $run/body;
  fastcgi_temp_path $run/fastcgi;
  proxy_temp_path $run/proxy;
  uwsgi_temp_path $run/uwsgi;
  scgi_temp_path $run/scgi;
  server {
    listen 127.0.0.1:$port;
    # Behind a reverse proxy: REMOTE_ADDR becomes the client that the
    # trusted proxy names, never what a client claims of itself.
    set_real_ip_from 127.0.0.1;
    real_ip_header X-Forwarded-For;
    # KAVREL as a CGI program through fcgiwrap.
    location = /cgi-bin/kavrel {
      client_max_body_size 16m;
      # Its replies say "text/html" alone; the site's pages are UTF-8.
      charset utf-8;
      include /etc/nginx/fastcgi_params;
      fastcgi_param SCRIPT_FILENAME $program;
      fastcgi_pass unix:$run/fcgiwrap.sock;
    }
  }
}
CONF
}
start_server write_config nginx -e "$work/nginx-error.log" -p "$work" -c "$work/nginx.conf"

# nginx sets REMOTE_ADDR only, so the rule of 'localhost' denies.
run_cases 127.0.0.1 denied
address_cases
finish
