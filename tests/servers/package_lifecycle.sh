#!/usr/bin/env bash
# The Debian package on this very host, as an administrator meets it:
# dpkg installs it, Apache httpd (a server of its own on a loopback port,
# with the deploy guide's snippet as it stands) serves a granted and a
# denied request with the installed program, and the guide's first site, an upgrade to the rebuilt
# package keeps the administrator's accepted homes, and remove and purge
# leave nothing of it but what Debian keeps (the conffiles, until the purge).
# Remove disables the host's Apache configuration and lighttpd module named
# kavrel, which the guide has the administrator write and enable (the test
# writes and enables them where those servers are installed, and removes
# them again).
#
# It changes the system (/usr/lib/cgi-bin, /usr/bin, /etc/kavrel, ...), so it
# runs only as root with KAVREL_TEST_SYSTEM_INSTALL=1, only on a host where
# nothing of KAVREL is installed, one at a time on the host, and it purges
# the package again whatever happens.
# usage: package_lifecycle.sh PACKAGE REBUILT_PACKAGE VERSION_TEXT
server_name=package-lifecycle
source "$(dirname "$0")/lib.sh"

deb1=$1 deb2=$2 version=$3
if [ "$(id -u)" -ne 0 ] || [ "${KAVREL_TEST_SYSTEM_INSTALL:-0}" != 1 ]; then
  echo "[$server_name] SKIPPED: installs into the system; runs as root with KAVREL_TEST_SYSTEM_INSTALL=1"
  exit 77
fi
require_tools dpkg apache2 curl
[ -f /usr/lib/apache2/modules/mod_cgid.so ] || skip "no mod_cgid in /usr/lib/apache2/modules"

# One system install at a time on this host, whichever build tree runs it.
exec 9> /run/lock/kavrel-system-install.lock
flock 9

program=/usr/lib/cgi-bin/kavrel
homes_file=/etc/kavrel/accepted_homes
files=$(dpkg-deb -c "$deb1" | awk '$1 !~ /^d/ {print $NF}' | sed 's|^\./|/|')
dirs=$(dpkg-deb -c "$deb1" | awk '$1 ~ /^d/ {print $NF}' | sed 's|^\./|/|; s|/$||' | grep .)
status() { dpkg-query -W -f='${db:Status-Abbrev}' kavrel 2>/dev/null | tr -d ' '; }
# An administrator's install is never touched. That is the host's state, not
# a missing tool, so it skips even where skips are failures.
taken() {
  echo "[$server_name] SKIPPED: $*; the test would not leave it as it is"
  exit 77
}
if [ -n "$(status)" ] && [ "$(status)" != un ]; then
  taken "the package kavrel is on this host already ($(status))"
fi
for file in $files; do
  [ -e "$file" ] && taken "$file exists already: something of KAVREL is installed"
done
apache_conf=/etc/apache2/conf-available/kavrel.conf
lighttpd_conf=/etc/lighttpd/conf-available/50-kavrel.conf
servers_confs=()
command -v a2enconf > /dev/null && servers_confs+=("$apache_conf")
command -v lighty-enable-mod > /dev/null && servers_confs+=("$lighttpd_conf")
for file in "${servers_confs[@]}" /etc/apache2/conf-enabled/kavrel.conf \
  /etc/lighttpd/conf-enabled/50-kavrel.conf /run/apache2/apache2.pid /run/lighttpd.pid; do
  [ -e "$file" ] && taken "$file exists: a server of this host is configured or running"
done

work=$(mktemp -d "${TMPDIR:-/tmp}/kavrel-$server_name.XXXXXX")
site=$work/site
empty_home=$work/empty-home
server_pid=
# Whatever happens, the package is purged again at the end.
restore() {
  stop_server
  local file
  for file in "${servers_confs[@]}"; do
    rm -f "$file" "${file/-available/-enabled}"
  done
  rm -f /var/lib/apache2/conf/*/kavrel
  if [ -n "$(status)" ] && [ "$(status)" != un ]; then dpkg --purge kavrel > /dev/null 2>&1; fi
}
trap restore EXIT
finish() {
  restore
  note "$checks checks, $failures failed"
  [ "$failures" -eq 0 ] && exit 0
  exit 1
}

# dpkg_run NAME ARGS...: dpkg, with its output kept; it must ask nothing.
dpkg_run() {
  local name=$1
  shift
  DEBIAN_FRONTEND=noninteractive dpkg "$@" < /dev/null > "$work/$name.out" 2>&1 ||
    { fail "dpkg $*: $(cat "$work/$name.out")"; finish; }
  grep -q "Configuration file" "$work/$name.out" && fail "dpkg $* asked about a conffile"
}

# serve NAME: a granted and a denied request through Apache, which names
# the visitor 'localhost'.
serve() {
  decided "$1-granted" granted localhost "Access Granted" "$site/pages/ok.html"
  decided "$1-denied" denied localhost "Access Denied" "$site/pages/not-ok.html"
}

# Install.
dpkg_run install -i "$deb1"
# The servers' configurations, from the guide's snippets, enabled as the
# guide does.
for file in "${servers_confs[@]}"; do
  case $file in
    "$apache_conf") snippet apache-kavrel.conf > "$file" && a2enconf -q kavrel ;;
    *) snippet lighttpd-kavrel.conf > "$file" && lighty-enable-mod kavrel > /dev/null ;;
  esac || fail "enabling $file"
done
checks=$((checks + 1))
[ "$(status)" = ii ] || fail "after the install the package is '$(status)'"
[ "$("$program" -v)" = "kavrel: NAME = \"KAVREL\", VERSION = \"$version\"," ] ||
  fail "$program -v: $("$program" -v 2>&1)"
[ -f "$homes_file" ] && [ ! -s "$homes_file" ] || fail "no empty $homes_file"
man -w kavrel.ini > /dev/null 2>&1 || fail "man finds no kavrel.ini(5)"
command -v apropos > /dev/null && { apropos kavrel | grep -q '^kavrel (8)' || fail "apropos kavrel finds no kavrel (8)"; }

# The administrator's site, listed in the installed accepted homes file.
make_test_site
printf '%s\n' "$site" >> "$homes_file"
# And the deploy guide's first site, made with its commands (as root).
shop=$work/shop
snippet first-site.sh "s|/srv/shop|$shop|g" > "$work/first-site.sh"
bash "$work/first-site.sh" > "$work/first-site.out" 2>&1
[ $? -le 1 ] || fail "the guide's first site: $(cat "$work/first-site.out")"
cp "$homes_file" "$work/homes.admin"
open_site_to_cgi_user
# The guide's configuration as it stands: Apache looks the visitor's name
# up, and gives 'localhost' for 127.0.0.1.
write_config() { write_apache_conf "$program" Double; }
start_server write_config apache2 -f "$work/apache.conf" -DFOREGROUND
serve installed
checks=$((checks + 1))
post first-site -H "$form_type" --data-binary "Home=$shop&Key=members"
expect_reply first-site "$shop/pages/welcome.html"
grep -Eq '^"members", "localhost", "'"$date_pattern"'", "Access Granted"$' \
  "$shop/dormast/log/kavrel.log" || fail "the first site's log: $(cat "$shop/dormast/log/kavrel.log")"
# The guide's first request, and the page and log line it promises.
checks=$((checks + 1))
snippet first-request.sh "s|/srv/shop|$shop|g" "s|http://127\.0\.0\.1/|$base_url/|" \
  > "$work/first-request.sh"
bash "$work/first-request.sh" > "$work/first-request.out" 2> "$work/first-request.err" ||
  fail "the guide's first request: $(cat "$work/first-request.err")"
grep -Eq '^"members", "localhost", "'"$date_pattern"'", "Access Granted"$' "$work/first-request.out" ||
  fail "the guide's first request showed no log line of 'localhost' granted: $(cat "$work/first-request.out")"
[ "$(head -n 1 "$work/first-request.out")" = "$(cat "$shop/pages/welcome.html")" ] ||
  fail "the guide's first request did not show the welcome page: $(cat "$work/first-request.out")"

# Upgrade to the rebuilt package.
dpkg_run upgrade -i "$deb2"
checks=$((checks + 1))
[ "$(dpkg-query -W -f='${Version}' kavrel)" = "$version-2" ] ||
  fail "after the upgrade the version is $(dpkg-query -W -f='${Version}' kavrel)"
cmp -s "$homes_file" "$work/homes.admin" || fail "the upgrade changed $homes_file: $(cat "$homes_file")"
serve upgraded
stop_group "$server_pid"
server_pid=

# Remove: only the conffiles stay. Purge: nothing stays.
dpkg_run remove -r kavrel
checks=$((checks + 1))
[ "$(status)" = rc ] || fail "after remove the package is '$(status)', not 'rc'"
for file in $files; do
  case $file in
    "$homes_file" | /etc/logrotate.d/kavrel) [ -f "$file" ] || fail "remove took the conffile $file" ;;
    *) [ -e "$file" ] && fail "remove left $file" ;;
  esac
done
cmp -s "$homes_file" "$work/homes.admin" || fail "remove changed $homes_file"
for file in "${servers_confs[@]}"; do
  checks=$((checks + 1))
  [ -f "$file" ] || fail "remove took the administrator's $file"
  [ -e "${file/-available/-enabled}" ] && fail "remove left ${file/-available/-enabled} enabled"
done

dpkg_run purge -P kavrel
checks=$((checks + 1))
[ -z "$(status)" ] || [ "$(status)" = un ] || fail "after purge the package is '$(status)'"
for file in $files; do [ -e "$file" ] && fail "purge left $file"; done
if [[ " ${servers_confs[*]} " == *" $apache_conf "* ]]; then
  compgen -G '/var/lib/apache2/conf/*/kavrel' > /dev/null && fail "purge left Apache's record of kavrel"
fi
# A directory stays only while another package has it too.
for dir in $dirs; do
  [ -d "$dir" ] && ! dpkg-query -S "$dir" > /dev/null 2>&1 && fail "purge left the directory $dir"
done
finish
