#!/usr/bin/env bash
# The access log rotated with the deploy guide's logrotate file, again and
# again, while Apache httpd serves 64 requests at a time: every request's
# line is found whole in exactly one of the files, none lost, none torn.
# Each request comes from an address of its own (through the trusted proxy),
# so that each line can be told apart.
# usage: rotation.sh PROGRAM ACCEPTED_HOMES_FILE
server_name=rotation
source "$(dirname "$0")/lib.sh"

requests=4000 at_once=64 most_rotations=6
require_tools apache2 curl logrotate
[ -f /usr/lib/apache2/modules/mod_cgid.so ] || skip "no mod_cgid in /usr/lib/apache2/modules"
set_up "$1" "$2"
open_site_to_cgi_user
write_config() { write_apache_conf "$program" Off; }
start_server write_config apache2 -f "$work/apache.conf" -DFOREGROUND

# The guide's file for this site's log, rotating as the user that the
# program runs as (without the change of user when not root).
log=$(log_file)
if [ "$(id -u)" -eq 0 ]; then
  snippet kavrel.logrotate "s|^/dormast/log/kavrel.log|$log|" > "$work/logrotate.conf"
else
  snippet kavrel.logrotate "s|^/dormast/log/kavrel.log|$log|" '/^ *su /d' > "$work/logrotate.conf"
fi
chmod 644 "$work/logrotate.conf"

# Addresses of the benchmarking range 198.18.0.0/15: Apache takes no private
# address (10.0.0.0/8 and the like) from a trusted proxy.
addresses=()
for ((i = 0; i < requests; i++)); do addresses+=("198.18.$((i / 250)).$((i % 250 + 1))"); done
for ((i = 0; i < requests; i++)); do
  [ $i -eq 0 ] || echo next
  printf 'url = "%s/cgi-bin/kavrel"\nheader = "X-Forwarded-For: %s"\n' "$base_url" "${addresses[i]}"
  printf 'header = "%s"\ndata-binary = "Home=%s&Key=denied"\noutput = "/dev/null"\n' \
    "$form_type" "$site"
done > "$work/requests"

curl -sS --parallel --parallel-immediate --parallel-max "$at_once" --max-time 60 \
  -K "$work/requests" > "$work/curl.out" 2>&1 &
load=$!
started=$SECONDS
rotations=0
while [ $rotations -lt $most_rotations ] && kill -0 $load 2>/dev/null; do
  sleep 0.3
  logrotate -f -s "$work/logrotate.state" "$work/logrotate.conf" > "$work/logrotate.out" 2>&1 ||
    fail "logrotate: $(cat "$work/logrotate.out")"
  rotations=$((rotations + 1))
done
wait $load || fail "curl: $(head -5 "$work/curl.out")"

checks=$((checks + 1))
files=("$log"*)
[ $rotations -ge 3 ] && [ ${#files[@]} -ge 3 ] ||
  fail "the requests were over after $rotations rotations (${#files[@]} files): too fast to test"
for file in "${files[@]}"; do
  case $file in *.gz) zcat "$file" ;; *) cat "$file" ;; esac
done > "$work/all-lines"

checks=$((checks + 1))
line='"denied", "198\.18\.[0-9]+\.[0-9]+", "'$date_pattern'", "Access Denied"'
torn=$(grep -Evc "^$line\$" "$work/all-lines")
[ "$torn" -eq 0 ] || fail "$torn torn or foreign lines: $(grep -Ev "^$line\$" "$work/all-lines" | head -3)"
printf '%s\n' "${addresses[@]}" | sort > "$work/expected"
sed 's/^"denied", "\([^"]*\)".*/\1/' "$work/all-lines" | sort > "$work/found"
cmp -s "$work/expected" "$work/found" ||
  fail "the lines of $rotations rotations are not one for each request: $(wc -l < "$work/found") lines, $requests requests; $(diff "$work/expected" "$work/found" | head -5 | tr '\n' ' ')"
note "$requests requests in $((SECONDS - started)) s, $rotations rotations, ${#files[@]} files"
finish
