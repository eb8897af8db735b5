#!/usr/bin/env bash
# The access logs of a web server shipped to a central host as the deploy
# guide shows: two rsyslog instances of the test's own on loopback (a web
# server's and the central host's, each with its own configuration and
# state folders; the host's rsyslog is never touched), lighttpd serving
# requests for three sites. Every request's line arrives whole, exactly
# once, in the central file of its server and site, and kavrel-check log
# over the central files counts every request.
# usage: log_shipping.sh KAVREL_CHECK PROGRAM ACCEPTED_HOMES_FILE
server_name=log-shipping
source "$(dirname "$0")/lib.sh"

check_program=$1
shift
per_site=40
require_tools lighttpd curl rsyslogd
set_up "$1" "$2"

# Three sites: the test site and two copies of it with their own paths.
sites=("$site" "$work/site-b" "$work/site-c")
for other in "${sites[@]:1}"; do
  cp -a "$site" "$other"
  sed -i "s|$site/|$other/|g" "$other/dormast/conf/kavrel.ini"
  printf '%s\n' "$other" >> "$homes_file"
done
names=(shop books tools)
# The second site grants its visitors (198.18.1.0/24) the rule "granted".
printf '198.18.1.\n' >> "${sites[1]}/users/local"

write_config() {
  "$project_dir/scripts/write-lighttpd-conf" "$work/lighttpd.conf" "$port" "$site" "$program" \
    "$work" 127.0.0.1
}
start_server write_config lighttpd -D -f "$work/lighttpd.conf"

# start_rsyslog NAME CONFIG: rsyslogd in the foreground with CONFIG and the
# state folder $work/NAME-state, leading a process group of its own.
start_rsyslog() {
  local name=$1 config=$2
  mkdir -p "$work/$name-state"
  setsid rsyslogd -n -f "$config" -i "$work/$name.pid" > "$work/$name.out" 2>&1 &
  helper_pids+=($!)
}

# The central host on a free loopback port, waited for until it listens.
pick_port
central_port=$port
central=$work/central
{
  printf 'global(workDirectory="%s")\n' "$work/central-state"
  snippet rsyslog-central.conf "s|10\.0\.0\.9|127.0.0.1|" "s|10514|$central_port|" \
    "s|/var/log/kavrel/|$central/|"
} > "$work/rsyslog-central.conf"
start_rsyslog central "$work/rsyslog-central.conf"
"$project_dir/scripts/wait-until-listening" "$central_port" "${helper_pids[-1]}" ||
  { fail "the central rsyslog did not start: $(cat "$work/central.out")"; finish; }

# The web server's rsyslog: the guide's input for each site's log, named
# web1, forwarding to the central host.
{
  printf 'global(workDirectory="%s" localHostname="web1")\n' "$work/web-state"
  for i in 0 1 2; do
    snippet rsyslog-web-server.conf "s|10\.0\.0\.9|127.0.0.1|" "s|10514|$central_port|" \
      "s|/srv/shop/|${sites[i]}/|" "s|kavrel-shop|kavrel-${names[i]}|" "s|kavrel-forward|fwd$i|g" |
      if [ "$i" -gt 0 ]; then sed '/^module(load="imfile")/d'; else cat; fi
  done
} > "$work/rsyslog-web.conf"
for s in "${sites[@]}"; do : > "$s/dormast/log/kavrel.log"; done
start_rsyslog web "$work/rsyslog-web.conf"

# Requests for every site, each from an address of its own (through the
# trusted proxy), granted and denied; sent one site after the other, in
# parallel within a site.
for i in 0 1 2; do
  for ((n = 0; n < per_site; n++)); do
    [ $n -eq 0 ] || echo next
    key=granted
    [ $((n % 3)) -eq 0 ] && key=denied
    printf 'url = "%s/cgi-bin/kavrel"\nheader = "X-Forwarded-For: 198.18.%d.%d"\n' \
      "$base_url" "$i" "$((n + 1))"
    printf 'header = "%s"\ndata-binary = "Home=%s&Key=%s"\noutput = "/dev/null"\n' \
      "$form_type" "${sites[i]}" "$key"
  done > "$work/requests-$i"
  curl -sS --parallel --parallel-max 8 --max-time 60 -K "$work/requests-$i" \
    > "$work/curl-$i.out" 2>&1 || fail "curl: $(head -5 "$work/curl-$i.out")"
done

# Every line of each site's log, in the central file of web1 and the site.
for i in 0 1 2; do
  checks=$((checks + 1))
  log=${sites[i]}/dormast/log/kavrel.log shipped=$central/web1/kavrel-${names[i]}.log
  [ "$(wc -l < "$log")" -eq "$per_site" ] || fail "${names[i]}: $(wc -l < "$log") lines in $log"
  # Shipping takes its time: wait for the lines, at most a minute.
  for _ in $(seq 600); do
    [ -f "$shipped" ] && [ "$(wc -l < "$shipped")" -ge "$per_site" ] && break
    sleep 0.1
  done
  cmp -s "$log" "$shipped" ||
    fail "${names[i]}: the central file differs from the site's log: $(diff "$log" "$shipped" 2>&1 | head -5)"
done
# Nothing else arrived.
checks=$((checks + 1))
found=$(cd "$central" && find . -type f | sort | tr '\n' ' ')
[ "$found" = "./web1/kavrel-books.log ./web1/kavrel-shop.log ./web1/kavrel-tools.log " ] ||
  fail "the central host holds $found"

# kavrel-check log over the central files counts every request once.
checks=$((checks + 1))
granted=$(cat "${sites[@]/%//dormast/log/kavrel.log}" | grep -c '"Access Granted"$')
[ "$granted" -gt 0 ] || fail "no request was granted"
expected="3 logs: $((3 * per_site)) requests, $granted granted, $((3 * per_site - granted)) denied"
summary=$("$check_program" log "$central"/web1/*.log 2>&1 | head -1)
[ "$summary" = "$expected" ] || fail "kavrel-check log: '$summary', not '$expected'"
finish
