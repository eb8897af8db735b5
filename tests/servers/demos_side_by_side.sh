#!/usr/bin/env bash
# Two demos side by side: each serves its own site with its own accepted
# homes file, a third on a busy port says which port to use instead, and
# stopping one leaves the other serving.
# usage: demos_side_by_side.sh PROGRAM ACCEPTED_HOMES_FILE
server_name=demos
source "$(dirname "$0")/lib.sh"

program=$1 homes_file=$2
require_tools lighttpd curl
work=$(mktemp -d "${TMPDIR:-/tmp}/kavrel-demos.XXXXXX")
demo_pids=()
stop_demos() {
  trap - EXIT
  local pid
  for pid in "${demo_pids[@]}"; do stop_group "$pid"; done
  rm -rf "$work"
}
trap stop_demos EXIT

# start_demo NAME: a demo on a free port, in a process group of its own;
# sets port, and site_NAME to its site.
start_demo() {
  local name=$1 pid
  for _ in 1 2 3; do
    pick_port
    setsid "$project_dir/scripts/demo" --port "$port" --program "$program" \
      --homes-file "$homes_file" > "$work/$name.out" 2>&1 < /dev/null &
    pid=$!
    for _ in $(seq 100); do
      grep -q '^demo: press Ctrl-C' "$work/$name.out" && break
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    if grep -q '^demo: press Ctrl-C' "$work/$name.out"; then
      demo_pids+=("$pid")
      printf -v "pid_$name" %s "$pid"
      printf -v "port_$name" %s "$port"
      printf -v "site_$name" %s \
        "$(sed -n 's|^demo: access log \(.*\)/dormast/log/kavrel.log$|\1|p' "$work/$name.out")"
      return 0
    fi
    stop_group "$pid"
  done
  fail "the demo $name did not start: $(cat "$work/$name.out")"
  finish_demos
}

finish_demos() {
  stop_demos
  note "$checks checks, $failures failed"
  [ "$failures" -eq 0 ] && exit 0
  exit 1
}

# answers NAME PORT SITE TITLE: the demo on PORT answers the open door of
# SITE with the page titled TITLE.
answers() {
  checks=$((checks + 1))
  local body
  body=$(curl -sS --max-time 30 -d "Home=$3&Key=open-door" "http://127.0.0.1:$2/cgi-bin/kavrel" 2>&1)
  [[ "$body" == *"<title>$4</title>"* || "$body" == *"<H1>$4</H1>"* ]] ||
    fail "$1: expected '$4', got: $(head -c 300 <<< "$body")"
}

start_demo a
start_demo b
# Each serves its own site, and accepts no other.
answers a "$port_a" "$site_a" "Welcome in"
answers b "$port_b" "$site_b" "Welcome in"
# (A home that is not accepted leads to the fixed location, which a request
# may only meet where the host has nothing there.)
if [ ! -e /dormast ]; then
  answers a-not-b "$port_a" "$site_b" "Missing start-up file"
  answers b-not-a "$port_b" "$site_a" "Missing start-up file"
fi
checks=$((checks + 1))
[ "$(cat "$site_a/accepted_homes")" = "$site_a" ] && [ "$(cat "$site_b/accepted_homes")" = "$site_b" ] ||
  fail "the demos do not keep accepted homes files of their own"
[ -e "$homes_file" ] && fail "a demo wrote the program's own accepted homes file $homes_file"

# A third on a's port is refused, naming a port to use instead.
checks=$((checks + 1))
"$project_dir/scripts/demo" --port "$port_a" --program "$program" --homes-file "$homes_file" \
  > "$work/c.out" 2>&1 < /dev/null
status=$?
[ "$status" -ne 0 ] || fail "a demo on the busy port $port_a did not fail"
grep -Eq "127\.0\.0\.1:$port_a is taken.*--port [0-9]+" "$work/c.out" ||
  fail "a demo on the busy port did not say which port to use: $(cat "$work/c.out")"
answers a-after-c "$port_a" "$site_a" "Welcome in"

# Stopping b leaves a serving.
checks=$((checks + 1))
kill -TERM "$pid_b"
for _ in $(seq 100); do kill -0 "$pid_b" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid_b" 2>/dev/null && fail "the demo b did not stop"
[ -e "$site_b" ] && fail "the demo b left its site"
answers a-after-b "$port_a" "$site_a" "Welcome in"
finish_demos
