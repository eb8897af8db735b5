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
# user, reach it through the socket. As root it is started, and stopped
# with all its processes, the way the deploy guide does on a host without
# systemd.
run=$work/run
if [ "$(id -u)" -eq 0 ]; then
  start_fcgiwrap=$(snippet fcgiwrap-start.sh "s|/run/fcgiwrap|$run|g")
  stop_helpers=$(snippet fcgiwrap-stop.sh "s|/run/fcgiwrap|$run|g")
  bash -c "$start_fcgiwrap" > "$work/fcgiwrap.log" 2>&1
else
  mkdir "$run"
  setsid fcgiwrap -c 4 -s "unix:$run/fcgiwrap.socket" > "$work/fcgiwrap.log" 2>&1 &
  helper_pids+=($!)
fi
for _ in $(seq 50); do [ -S "$run/fcgiwrap.socket" ] && break; sleep 0.1; done
[ -S "$run/fcgiwrap.socket" ] || { fail "fcgiwrap did not start: $(cat "$work/fcgiwrap.log")"; finish; }
cp /etc/nginx/fastcgi_params "$work/"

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
    client_max_body_size 16m;
$(snippet nginx-realip.conf | sed 's/^/    /')
$(snippet nginx-kavrel.conf "s|/usr/lib/cgi-bin/kavrel|$program|" \
    "s|unix:/run/fcgiwrap.socket|unix:$run/fcgiwrap.socket|" | sed 's/^/    /')
  }
}
CONF
}
start_server write_config nginx -e "$work/nginx-error.log" -p "$work" -c "$work/nginx.conf"

# nginx sets REMOTE_ADDR only, so the rule of 'localhost' denies.
run_cases 127.0.0.1 denied
address_cases

# The guide's way to stop fcgiwrap ends it with its children and leaves no
# socket behind, so that it can be started again.
if [ -n "${stop_helpers:-}" ]; then
  checks=$((checks + 1))
  group=$(cat "$run.pid")
  bash -c "$stop_helpers" || fail "the guide's commands to stop fcgiwrap failed"
  stop_helpers=
  for _ in $(seq 50); do kill -0 -- "-$group" 2>/dev/null || break; sleep 0.1; done
  kill -0 -- "-$group" 2>/dev/null && fail "fcgiwrap's processes outlived the guide's stop: $(ps -o pid=,args= -g "$group")"
  [ -e "$run/fcgiwrap.socket" ] && fail "the guide's stop left $run/fcgiwrap.socket"
fi
finish
