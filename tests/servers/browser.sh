#!/usr/bin/env bash
# The demo as a visitor meets it: scripts/demo serves the demo site with
# lighttpd, headless Chromium (Debian's, driven by playwright-core) submits
# each form, and Ctrl-C stops the demo with nothing left running.
# usage: browser.sh PROGRAM ACCEPTED_HOMES_FILE ARTIFACT_DIR
server_name=browser
source "$(dirname "$0")/lib.sh"

program=$1 homes_file=$2 artifact_dir=$3
browser_dir=$tests_dir/browser
require_tools lighttpd node
[ -x /usr/bin/chromium ] || skip "no /usr/bin/chromium (scripts/ci-install-serving installs it)"
[ -f "$browser_dir/node_modules/playwright-core/package.json" ] ||
  skip "no playwright-core in $browser_dir (run: npm ci --prefix $browser_dir)"

work=$(mktemp -d "${TMPDIR:-/tmp}/kavrel-browser.XXXXXX")
demo_pid=
stop_demo() {
  trap - EXIT
  [ -n "$demo_pid" ] && stop_group "$demo_pid"
  rm -rf "$work"
}
trap stop_demo EXIT

# Starts the demo on a free port; sets demo_pid, base_url and demo_site.
start_demo() {
  for _ in 1 2 3; do
    pick_port
    # A shell starts background commands with SIGINT ignored; the demo
    # must get it as a terminal's Ctrl-C would give it.
    setsid perl -e '$SIG{INT} = "DEFAULT"; exec @ARGV or die "exec: $!\n"' \
      "$project_dir/scripts/demo" --port "$port" --program "$program" \
      --homes-file "$homes_file" > "$work/demo.out" 2>&1 < /dev/null &
    demo_pid=$!
    for _ in $(seq 100); do
      grep -q '^demo: press Ctrl-C' "$work/demo.out" && break
      kill -0 "$demo_pid" 2>/dev/null || break
      sleep 0.1
    done
    if grep -q '^demo: press Ctrl-C' "$work/demo.out"; then
      base_url=$(sed -n 's|^demo: serving \(http://.*\)$|\1|p' "$work/demo.out")
      demo_site=$(sed -n 's|^demo: access log \(.*\)/dormast/log/kavrel.log$|\1|p' "$work/demo.out")
      note "demo serving $base_url from $demo_site"
      return 0
    fi
    stop_group "$demo_pid"
    demo_pid=
  done
  fail "the demo did not start: $(cat "$work/demo.out")"
  finish_browser
}

finish_browser() {
  stop_demo
  note "$checks checks, $failures failed"
  [ "$failures" -eq 0 ] && exit 0
  exit 1
}

start_demo

# The deploy guide's form page in the demo site, pointed at its open
# door, as the guide gives it and with the two other encodings a form may
# have.
guide_form() {
  local enctype=$1
  snippet members.html "s|\"/srv/shop\"|\"$demo_site\"|" 's|"members"|"open-door"|' \
    "s|<form method=\"post\"|<form method=\"post\"${enctype:+ enctype=\"$enctype\"}|"
}
guide_form "" > "$demo_site/www/guide-form.html"
guide_form multipart/form-data > "$demo_site/www/guide-form-multipart.html"
guide_form text/plain > "$demo_site/www/guide-form-text.html"

checks=$((checks + 1))
node "$browser_dir/demo_forms.mjs" "$base_url" "$demo_site" "$artifact_dir" ||
  fail "the browser checks failed"

# Ctrl-C: the demo stops lighttpd, removes its site and ends.
checks=$((checks + 1))
kill -INT "$demo_pid"
for _ in $(seq 100); do kill -0 "$demo_pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$demo_pid" 2>/dev/null; then
  fail "the demo did not stop on SIGINT"
else
  wait "$demo_pid"
  status=$?
  [ "$status" -eq 130 ] || fail "the demo ended with status $status after SIGINT"
  kill -0 -- "-$demo_pid" 2>/dev/null && fail "processes of the demo still run after it stopped"
  [ -e "$demo_site" ] && fail "the demo left its site $demo_site"
  grep -q '^demo: stopped$' "$work/demo.out" || fail "the demo did not say it stopped"
  grep -q '"Zoë+&Co", "127.0.0.1", ".*", "Access Granted"' "$work/demo.out" ||
    fail "the demo did not show the access log at its end"
  demo_pid=
fi
[ "$failures" -gt 0 ] && cat "$work/demo.out" >&2
finish_browser
