#!/usr/bin/env bash
# cmake --install into a staging directory (DESTDIR): kavrel lands in the
# CGI directory, alone, an empty accepted homes file where the program looks,
# a second install keeps the administrator's homes file, and the installed
# uninstaller removes everything again but a homes file that lists homes.
# usage: install.sh BUILD_DIR PREFIX CGI_DIR ACCEPTED_HOMES_FILE
server_name=install
source "$(dirname "$0")/lib.sh"

build_dir=$1 prefix=$2 cgi_dir=$3 homes=$4
work=$(mktemp -d "${TMPDIR:-/tmp}/kavrel-install.XXXXXX")
trap 'rm -rf "$work"' EXIT
stage=$work/stage

install_into_stage() {
  DESTDIR=$stage cmake --install "$build_dir" > "$work/install.out" 2>&1 ||
    fail "cmake --install: $(cat "$work/install.out")"
}

install_into_stage
checks=$((checks + 1))
program=$stage$prefix/$cgi_dir/kavrel
[ -x "$program" ] || fail "no program at $program"
"$program" -v | grep -q '^kavrel: NAME = "' || fail "$program -v: $("$program" -v 2>&1)"
[ -f "$stage$homes" ] && [ ! -s "$stage$homes" ] || fail "no empty accepted homes file at $stage$homes"
grep -qF "$homes" "$program" || fail "$program does not name $homes"
# A web server may run whatever stands in its CGI directory.
others=$(find "$stage$prefix/$cgi_dir" -mindepth 1 ! -name kavrel)
[ -z "$others" ] || fail "the CGI directory holds more than kavrel: $others"

checks=$((checks + 1))
printf '/srv/shop\n' > "$stage$homes"
install_into_stage
[ "$(cat "$stage$homes")" = /srv/shop ] || fail "a second install changed the accepted homes file"

# The uninstaller keeps the administrator's homes, and removes the homes file
# once it is empty again.
uninstaller=$stage$prefix/share/kavrel/uninstall
uninstall() {
  DESTDIR=$stage sh "$uninstaller" > "$work/uninstall.out" 2>&1 ||
    fail "$uninstaller: $(cat "$work/uninstall.out")"
}
checks=$((checks + 1))
[ -x "$uninstaller" ] || fail "no uninstaller at $uninstaller"
uninstall
left=$(find "$stage" -type f)
[ "$left" = "$stage$homes" ] || fail "the uninstaller left $(echo $left), not the homes file alone"
grep -qF "kept $stage$homes" "$work/uninstall.out" || fail "the uninstaller did not say it kept $homes"

checks=$((checks + 1))
: > "$stage$homes"
install_into_stage
uninstall
left=$(find "$stage" -type f)
[ -z "$left" ] || fail "the uninstaller left $(echo $left)"
[ ! -e "$(dirname "$stage$homes")" ] || fail "the uninstaller left the directory of $homes"

note "$checks checks, $failures failed"
[ "$failures" -eq 0 ]
