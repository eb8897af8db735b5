# Shared by the tests that run KAVREL under a real web server: the test
# site, the server's start and stop, and the requests with their checks.
# Sourced by the per-server scripts, which set `server_name` first.

set -uo pipefail
# The servers live in sbin, which a user's PATH may lack.
PATH=$PATH:/usr/sbin:/sbin

tests_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
project_dir="$(cd "$tests_dir/../.." && pwd)"
failures=0
checks=0

note() { echo "[$server_name] $*"; }

fail() {
  failures=$((failures + 1))
  echo "[$server_name] FAIL: $*" >&2
}

# Exit status 77 tells CTest the test was skipped. In CI
# (KAVREL_REQUIRE_SERVERS=1) a skip is a failure.
skip() {
  if [ "${KAVREL_REQUIRE_SERVERS:-0}" = 1 ]; then
    echo "[$server_name] FAIL (KAVREL_REQUIRE_SERVERS=1, so no skip): $*" >&2
    exit 1
  fi
  echo "[$server_name] SKIPPED: $*"
  exit 77
}

require_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null 2>&1 ||
      skip "$tool is not installed (scripts/ci-install-serving installs it)"
  done
}

# snippet NAME [SED_EXPRESSION...]: the file NAME of docs/snippets, the
# configuration the deploy guide shows, with the test's paths put in by the
# expressions and its trusted proxy, 127.0.0.1, for the guide's 10.0.0.5.
snippet() {
  local name=$1 expressions=(-e 's|10\.0\.0\.5|127.0.0.1|g') expression
  shift
  for expression in "$@"; do expressions+=(-e "$expression"); done
  sed "${expressions[@]}" "$project_dir/docs/snippets/$name"
}

# write_apache_conf PROGRAM LOOKUPS: $work/apache.conf, for Apache httpd of
# its own on $port with mod_cgid, serving PROGRAM at /cgi-bin/kavrel with
# the guide's snippets and HostnameLookups LOOKUPS (Off or Double).
write_apache_conf() {
  local program=$1 lookups=$2 user_lines= modules=/usr/lib/apache2/modules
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
DocumentRoot "$work"
<Directory "/">
  Require all denied
</Directory>

CONF
  snippet apache-kavrel.conf "s|/usr/lib/cgi-bin/kavrel|$program|" \
    "s|HostnameLookups Double|HostnameLookups $lookups|" >> "$work/apache.conf"
  snippet apache-remoteip.conf >> "$work/apache.conf"
}

# Run as root, Apache and nginx with fcgiwrap run the program as www-data
# (Apache refuses to run programs as root). Lets www-data reach the program,
# its accepted homes file and the site, and write the site's log.
open_site_to_cgi_user() {
  [ "$(id -u)" -eq 0 ] || return 0
  chmod 755 "$work"
  chown -R www-data: "$site/dormast/log"
  runuser -u www-data -- test -x "$program" -a -r "$homes_file" ||
    { fail "www-data cannot run $program or read $homes_file (a directory on the way is closed to it)"; finish; }
}

# The directory of the accepted homes file: made when missing, and ours
# alone to write, since what it lists the program under test accepts.
check_homes_dir() {
  mkdir -p -m 755 "$1"
  if [ ! -O "$1" ] || [ -n "$(find "$1" -maxdepth 0 -perm /022)" ]; then
    echo "[$server_name] FAIL: $1 must belong to $(id -un) and be writable by no one else" >&2
    exit 1
  fi
}

# Sets up $work (a temporary directory removed at the end) holding the test
# site $site, and adds the site and an empty home to the accepted homes.
set_up() {
  homes_file=$2
  [ -x "$1" ] || { echo "no program at $1" >&2; exit 1; }
  check_homes_dir "$(dirname "$homes_file")"
  work=$(mktemp -d "${TMPDIR:-/tmp}/kavrel-$server_name.XXXXXX")
  program=$work/kavrel
  cp "$1" "$program"
  site=$work/site
  empty_home=$work/empty-home
  server_pid=
  trap stop_server EXIT
  make_test_site
  printf '%s\n%s\n' "$site" "$empty_home" >> "$homes_file"
}

# The test site: one rule for each outcome, with absolute paths.
make_test_site() {
  mkdir -p "$site/dormast/conf" "$site/dormast/log" "$site/users" "$site/pages" "$empty_home"
  printf '127.0.0.1\nlocalhost\n' > "$site/users/local"
  printf '192.0.2.77\n' > "$site/users/far"
  printf 'localhost\n' > "$site/users/by-name"
  # A page the server must pass on untouched: CR LF, NUL, 0xFF, '%' and no
  # line end at its end.
  printf '<html>\r\n<p>granted \x00 \xff 100%%</p>\r\n</html>' > "$site/pages/ok.html"
  printf '<html><p>denied</p></html>\n' > "$site/pages/not-ok.html"
  printf '<html><p>pieces</p></html>\n' > "$site/pages/pieces.html"
  # Several megabytes of every byte value.
  head -c 6000000 /dev/urandom > "$site/pages/big.html"
  local s=$site
  cat > "$site/dormast/conf/kavrel.ini" <<EOF
granted   $s/users/local   $s/pages/ok.html     $s/pages/not-ok.html
denied    $s/users/far     $s/pages/ok.html     $s/pages/not-ok.html
by-name   $s/users/by-name $s/pages/ok.html     $s/pages/not-ok.html
big       $s/users/local   $s/pages/big.html    $s/pages/not-ok.html
pieces    $s/users/local   $s/pages/pieces.html $s/pages/not-ok.html
no-users  $s/users/none    $s/pages/ok.html     $s/pages/not-ok.html
no-ok     $s/users/local   $s/pages/none.html   $s/pages/not-ok.html
no-not-ok $s/users/local   $s/pages/ok.html     $s/pages/none.html
EOF
}

# Picks a port that nothing listens on. The server may still lose it to
# another process before it binds; start_server then tries another.
pick_port() {
  local candidate
  for _ in $(seq 50); do
    candidate=$((20000 + RANDOM % 40000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$candidate") 2>/dev/null; then
      port=$candidate
      return 0
    fi
  done
  fail "no free port found"
  finish
}

# start_server WRITE_CONFIG COMMAND...: for a fresh port, runs WRITE_CONFIG
# (which reads $port), then COMMAND in the background, until the server
# answers on the port. The server's own log goes to $work/server.out.
start_server() {
  local write_config=$1
  shift
  for _ in 1 2 3; do
    pick_port
    "$write_config"
    # Its own process group, so that stop_group ends all its processes.
    setsid "$@" > "$work/server.out" 2>&1 &
    server_pid=$!
    if "$project_dir/scripts/wait-until-listening" "$port" "$server_pid"; then
      base_url="http://127.0.0.1:$port"
      note "listening on $base_url"
      return 0
    fi
    stop_group "$server_pid"
    server_pid=
  done
  fail "the server did not start; its output:"
  cat "$work/server.out" "$work"/*error*.log >&2 2>/dev/null
  finish
}

# Ends the process group that PID leads: TERM, and KILL for what is left
# after five seconds.
stop_group() {
  local pid=$1
  kill -TERM -- "-$pid" 2>/dev/null || return 0
  wait "$pid" 2>/dev/null
  for _ in $(seq 50); do
    kill -0 -- "-$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  kill -KILL -- "-$pid" 2>/dev/null
}

# Helpers the server needs besides itself (fcgiwrap), each started with
# setsid to lead a process group; stopped after the server.
helper_pids=()
stop_helpers=

stop_server() {
  trap - EXIT
  local pid
  for pid in $server_pid "${helper_pids[@]}"; do stop_group "$pid"; done
  server_pid= helper_pids=()
  # Or the commands that stop them, when they started themselves.
  if [ -n "${stop_helpers:-}" ]; then bash -c "$stop_helpers" > /dev/null 2>&1; fi
  stop_helpers=
  if [ "$failures" -gt 0 ] && [ -n "${work:-}" ]; then
    echo "--- server logs ---" >&2
    cat "$work"/*.log "$work/server.out" >&2 2>/dev/null
  fi
  [ -n "${work:-}" ] && rm -rf "$work"
}

finish() {
  stop_server
  note "$checks checks, $failures failed"
  [ "$failures" -eq 0 ] && exit 0
  exit 1
}

# ---- Requests and checks -------------------------------------------------

form_type='Content-Type: application/x-www-form-urlencoded'

# post NAME CURL_ARGS...: posts to the program; leaves the body in
# $work/NAME.body and the headers in $work/NAME.headers.
post() {
  local name=$1
  shift
  curl -sS --max-time 60 -o "$work/$name.body" -D "$work/$name.headers" "$@" \
    "$base_url/cgi-bin/kavrel" 2> "$work/$name.curl" ||
    fail "$name: curl: $(cat "$work/$name.curl")"
}

log_file() { echo "$site/dormast/log/kavrel.log"; }
log_lines() { if [ -f "$(log_file)" ]; then wc -l < "$(log_file)"; else echo 0; fi; }

# expect_reply NAME EXPECTED_BODY_FILE: status 200, HTML, and the body byte
# for byte.
expect_reply() {
  local name=$1 expected=$2
  checks=$((checks + 1))
  grep -q '^HTTP/1\.[01] 200' "$work/$name.headers" ||
    fail "$name: status $(head -1 "$work/$name.headers")"
  grep -qi '^Content-Type: text/html; *charset=utf-8'$'\r''$' "$work/$name.headers" ||
    fail "$name: no 'text/html; charset=utf-8' content type in $(tr -d '\r' < "$work/$name.headers" | tr '\n' '|')"
  cmp -s "$expected" "$work/$name.body" ||
    fail "$name: body differs from $expected ($(wc -c < "$work/$name.body") bytes, $(wc -c < "$expected") expected): $(head -c 300 "$work/$name.body")"
}

date_pattern='[A-Z][a-z][a-z] [A-Z][a-z][a-z] [0-3][0-9] [0-2][0-9]:[0-5][0-9]:[0-6][0-9] [0-9]{4}'

# expect_log_line NAME LINES_BEFORE KEY CLIENT VERDICT: exactly one new line.
expect_log_line() {
  local name=$1 before=$2 key=$3 client=$4 verdict=$5 last
  checks=$((checks + 1))
  [ "$(log_lines)" -eq $((before + 1)) ] || { fail "$name: log has $(log_lines) lines, $((before + 1)) expected"; return; }
  last=$(tail -n 1 "$(log_file)")
  [[ "$last" =~ ^\"$key\",\ \"$client\",\ \"$date_pattern\",\ \"$verdict\"$ ]] ||
    fail "$name: log line '$last', expected key '$key', client '$client', '$verdict'"
}

expect_no_log_line() {
  checks=$((checks + 1))
  [ "$(log_lines)" -eq "$2" ] || fail "$1: a log line was written for an error page"
}

# The error page of HEADING with the message lines MESSAGE, as the program
# writes it behind its header.
error_page() {
  printf '<!DOCTYPE HTML Public "-//W30//DTD W3 HTML 3.0//EN" -->\n<HTML>\n<HEAD>\n'
  printf '<TITLE>KAVREL</TITLE>\n</HEAD>\n<BODY>\n<H1>%s</H1>\n<P><B><BIG>\n' "$1"
  printf '%s' "$2"
  printf '</BIG></B></P>\n</BODY>\n</HTML>\n\n'
}

# decided NAME KEY CLIENT VERDICT PAGE: a form that reaches a decision.
decided() {
  local name=$1 key=$2 client=$3 verdict=$4 page=$5 before
  before=$(log_lines)
  post "$name" -H "$form_type" --data-binary "Home=$site&Key=$key"
  expect_reply "$name" "$page"
  expect_log_line "$name" "$before" "$key" "$client" "$verdict"
}

# refused NAME HEADING MESSAGE CURL_ARGS...: a request that ends at an error
# page, with no log line.
refused() {
  local name=$1 heading=$2 message=$3 before
  shift 3
  before=$(log_lines)
  error_page "$heading" "$message" > "$work/$name.expected"
  post "$name" "$@"
  expect_reply "$name" "$work/$name.expected"
  expect_no_log_line "$name" "$before"
}

# raw_post NAME CONTENT_TYPE LENGTH PIECE...: a plain HTTP/1.0 client.
# Sends the headers and each piece (a file when it starts with '@', else
# the text itself), with a pause of 0.4 s between pieces, and splits the reply into
# $work/NAME.headers and $work/NAME.body.
raw_post() {
  local name=$1 type=$2 length=$3 reply=$work/$1.reply header_size
  shift 3
  if ! (
    exec 3<>"/dev/tcp/127.0.0.1/$port" || exit 1
    printf 'POST /cgi-bin/kavrel HTTP/1.0\r\nHost: 127.0.0.1\r\n' >&3
    printf 'Content-Type: %s\r\nContent-Length: %d\r\n\r\n' "$type" "$length" >&3
    local pause=0
    for piece in "$@"; do
      sleep $pause
      pause=0.4
      if [ "${piece:0:1}" = @ ]; then cat "${piece:1}" >&3; else printf '%s' "$piece" >&3; fi
    done 2>/dev/null
    timeout 60 cat <&3 > "$reply"
  ); then
    fail "$name: the connection failed"
  fi
  header_size=$(sed -n '1,/^\r$/p' "$reply" | wc -c)
  head -c "$header_size" "$reply" > "$work/$name.headers"
  tail -c +$((header_size + 1)) "$reply" > "$work/$name.body"
}

# run_cases CLIENT LOCALHOST_VERDICT: every case against $base_url. CLIENT is
# what the log shows for the visitor (REMOTE_HOST or REMOTE_ADDR); the rule
# whose users file holds only 'localhost' ends with LOCALHOST_VERDICT.
run_cases() {
  client=$1
  local by_name=$2 s=$site
  decided granted granted "$client" "Access Granted" "$s/pages/ok.html"
  decided denied denied "$client" "Access Denied" "$s/pages/not-ok.html"
  if [ "$by_name" = granted ]; then
    decided by-name by-name "$client" "Access Granted" "$s/pages/ok.html"
  else
    decided by-name by-name "$client" "Access Denied" "$s/pages/not-ok.html"
  fi
  decided big big "$client" "Access Granted" "$s/pages/big.html"

  local body="Home=$s&Key=pieces" before
  before=$(log_lines)
  raw_post pieces application/x-www-form-urlencoded "${#body}" \
    "${body:0:7}" "${body:7:9}" "${body:16}"
  expect_reply pieces "$s/pages/pieces.html"
  expect_log_line pieces "$before" pieces "$client" "Access Granted"

  # This page is written before any byte of the body is read. The client
  # waits for "100 Continue", so the body arrives while the program ends:
  # the reply must still reach it whole, every time.
  head -c 100000 /dev/zero | tr '\0' 'x' > "$work/text"
  for try in 1 2 3 4 5 6 7 8; do
    refused "wrong-syntax-$try" "Wrong Syntax" $'only form requests are accepted!\n' \
      -H 'Content-Type: text/plain' -H 'Expect: 100-continue' --data-binary "@$work/text"
  done
  refused wrong-cgi-call "Wrong CGI call" $'CGI has been called outside its form!\n' \
    -H "$form_type" --data-binary ''
  # A plain GET brings no body. nginx passes CONTENT_TYPE defined and empty,
  # which is no form type; the others leave it out.
  if [ "$server_name" = nginx ]; then
    refused get "Wrong Syntax" $'only form requests are accepted!\n' --get
  else
    refused get "Wrong CGI call" $'CGI has been called outside its form!\n' --get
  fi
  refused empty-key "Empty or missing key" \
    $'in the form there must be an input field with name "Key",\ntype "hidden" and a non empty value!\n' \
    -H "$form_type" --data-binary "Home=$s&Key=&Other=1"
  refused missing-start-up "Missing start-up file" \
    "cannot open $empty_home/dormast/conf/kavrel.ini file!"$'\n' \
    -H "$form_type" --data-binary "Home=$empty_home&Key=granted"
  # A home that is not accepted is never used: the fixed locations are.
  if [ ! -e /dormast ]; then
    refused home-not-accepted "Missing start-up file" \
      $'cannot open /dormast/conf/kavrel.ini file!\n' \
      -H "$form_type" --data-binary "Home=$work&Key=granted"
  fi
  refused missing-key "Missing key" $'cannot find no&amp;such key!\n' \
    -H "$form_type" --data-binary "Home=$s&Key=no%26such"
  refused missing-users "Missing users file" "cannot open $s/users/none file!"$'\n' \
    -H "$form_type" --data-binary "Home=$s&Key=no-users"
  refused missing-ok "Missing OK file" "cannot open $s/pages/none.html file!"$'\n' \
    -H "$form_type" --data-binary "Home=$s&Key=no-ok"
  refused missing-not-ok "Missing NOT OK file" "cannot open $s/pages/none.html file!"$'\n' \
    -H "$form_type" --data-binary "Home=$s&Key=no-not-ok"
}

# Cases that send from other loopback addresses, for servers that look no
# names up. The server trusts 127.0.0.1 as a reverse proxy: the client it names in
# X-Forwarded-For becomes REMOTE_ADDR. Only the address that the trusted
# proxy added (the last) counts; what stands before it is the client's claim.
address_cases() {
  local before s=$site
  before=$(log_lines)
  post forwarded -H "$form_type" -H 'X-Forwarded-For: 192.0.2.77' \
    --data-binary "Home=$s&Key=denied"
  expect_reply forwarded "$s/pages/ok.html"
  expect_log_line forwarded "$before" denied 192.0.2.77 "Access Granted"

  before=$(log_lines)
  post forwarded-claim -H "$form_type" -H 'X-Forwarded-For: 192.0.2.77, 203.0.113.9' \
    --data-binary "Home=$s&Key=denied"
  expect_reply forwarded-claim "$s/pages/not-ok.html"
  expect_log_line forwarded-claim "$before" denied 203.0.113.9 "Access Denied"

  # A private address from the trusted proxy: Apache's RemoteIPTrustedProxy
  # takes none (the deploy guide says so); lighttpd and nginx take it.
  local private_client=10.1.2.3
  case $server_name in apache*) private_client=127.0.0.1 ;; esac
  before=$(log_lines)
  post forwarded-private -H "$form_type" -H 'X-Forwarded-For: 10.1.2.3' \
    --data-binary "Home=$s&Key=denied"
  expect_reply forwarded-private "$s/pages/not-ok.html"
  expect_log_line forwarded-private "$before" denied "$private_client" "Access Denied"

  # From 127.0.0.2, which is no trusted proxy, the header counts for nothing.
  before=$(log_lines)
  post forwarded-untrusted --interface 127.0.0.2 -H "$form_type" \
    -H 'X-Forwarded-For: 192.0.2.77' --data-binary "Home=$s&Key=denied"
  expect_reply forwarded-untrusted "$s/pages/not-ok.html"
  expect_log_line forwarded-untrusted "$before" denied 127.0.0.2 "Access Denied"

  # Patterns match by containment: '127.0.0.1' also grants 127.0.0.10.
  before=$(log_lines)
  post containment --interface 127.0.0.10 -H "$form_type" --data-binary "Home=$s&Key=granted"
  expect_reply containment "$s/pages/ok.html"
  expect_log_line containment "$before" granted 127.0.0.10 "Access Granted"
}
