#!/usr/bin/env bash
# The Debian package, made as the deploy guide makes it: the README's
# release build (prefix /usr) and cpack, once with the Debian revision 1 and
# once more with 2 for the upgrade test. The package must carry the
# program's own version, stripped programs, compressed manual pages, the
# conffiles and the documents, hardened programs, and lintian -I must find
# nothing that the package does not override with its reason.
# usage: package.sh SOURCE_DIR OUT_DIR CXX_COMPILER VERSION_TEXT
server_name=package
source "$(dirname "$0")/lib.sh"

source_dir=$1 out=$2 cxx=$3 version=$4
require_tools cpack dpkg-deb dpkg-shlibdeps file readelf lintian
build=$out/build
rm -f "$out"/*.deb
mkdir -p "$out"

# make_package REVISION: configures (again) with that revision and packages.
make_package() {
  cmake -S "$source_dir" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX=/usr -DKAVREL_TESTS=OFF -DKAVREL_WERROR=ON \
    -DCMAKE_CXX_COMPILER="$cxx" -DKAVREL_DEB_REVISION="$1" > "$out/configure.out" 2>&1 &&
    cmake --build "$build" --target package > "$out/build.out" 2>&1 ||
    { cat "$out/configure.out" "$out/build.out" >&2; fail "the package build failed"; exit 1; }
}
make_package 1
deb=$(ls "$build"/kavrel_*-1_*.deb)
mv "$deb" "$out/kavrel-1.deb"
make_package 2
mv "$(ls "$build"/kavrel_*-2_*.deb)" "$out/kavrel-2.deb"
deb=$out/kavrel-1.deb

checks=$((checks + 1))
[ "$(dpkg-deb -f "$deb" Version)" = "$version-1" ] ||
  fail "package version $(dpkg-deb -f "$deb" Version), not $version-1"
[ "$(dpkg-deb -f "$out/kavrel-2.deb" Version)" = "$version-2" ] ||
  fail "rebuilt package version $(dpkg-deb -f "$out/kavrel-2.deb" Version), not $version-2"

checks=$((checks + 1))
[ "$(dpkg-deb -f "$deb" Recommends)" = logrotate ] ||
  fail "the package recommends '$(dpkg-deb -f "$deb" Recommends)', not logrotate"
dpkg-deb -f "$deb" Suggests | grep -qw man-db ||
  fail "the package does not suggest man-db: $(dpkg-deb -f "$deb" Suggests)"

checks=$((checks + 1))
contents=$(dpkg-deb -c "$deb" | awk '{print $NF}' | sed 's|^\./|/|')
for file in /usr/lib/cgi-bin/kavrel /usr/bin/kavrel-check /etc/kavrel/accepted_homes \
  /etc/logrotate.d/kavrel /usr/share/man/man8/kavrel.8.gz /usr/share/man/man5/kavrel.ini.5.gz \
  /usr/share/man/man1/kavrel-check.1.gz /usr/share/doc/kavrel/README.md.gz \
  /usr/share/doc/kavrel/deploy.md.gz /usr/share/doc/kavrel/copyright \
  /usr/share/doc/kavrel/changelog.Debian.gz; do
  grep -qx "$file" <<< "$contents" || fail "the package has no $file"
done
grep -q /share/kavrel/uninstall <<< "$contents" && fail "the package holds the uninstaller of cmake --install"
[ "$(dpkg-deb -I "$deb" conffiles)" = $'/etc/kavrel/accepted_homes\n/etc/logrotate.d/kavrel' ] ||
  fail "conffiles: $(dpkg-deb -I "$deb" conffiles)"

# The programs are stripped, and they tell the package's version.
checks=$((checks + 1))
tree=$out/tree
rm -rf "$tree"
dpkg-deb -x "$deb" "$tree"
for program in usr/lib/cgi-bin/kavrel usr/bin/kavrel-check; do
  readelf -S "$tree/$program" | grep -q '\.symtab' && fail "$program is not stripped"
done
[ "$("$tree/usr/lib/cgi-bin/kavrel" -v)" = "kavrel: NAME = \"KAVREL\", VERSION = \"$version\"," ] ||
  fail "kavrel -v: $("$tree/usr/lib/cgi-bin/kavrel" -v 2>&1)"
"$tree/usr/bin/kavrel-check" --version > "$out/check-version.out" 2>&1 &&
  grep -qF "$version" "$out/check-version.out" ||
  fail "kavrel-check --version: $(cat "$out/check-version.out")"
for page in man8/kavrel.8 man5/kavrel.ini.5 man1/kavrel-check.1; do
  zcat "$tree/usr/share/man/$page.gz" | head -1 | grep -qF "\"KAVREL $version\"" ||
    fail "$page does not name KAVREL $version"
done

# lintian, notes included, says nothing that the package does not override
# with its reason, and no override goes unused; but for one remark that the
# deploy guide explains: a "spelling error" that is a piece of the right
# word, or such a piece with the next byte of the code behind it (the
# compiler keeps pieces of message texts in the code as immediate values,
# and lintian reads on into what follows them: "userA" for "user").
for package in "$deb" "$out/kavrel-2.deb"; do
  checks=$((checks + 1))
  lintian -I --fail-on error,warning "$package" > "$out/lintian.out" 2>&1 ||
    fail "lintian -I $(basename "$package"): $(cat "$out/lintian.out")"
  remarks=$(awk '/^[EWI]: / && !($3 == "spelling-error-in-binary" &&
    (index($5, $4) > 0 || index($5, substr($4, 1, length($4) - 1)) > 0))' "$out/lintian.out")
  [ -z "$remarks" ] || fail "lintian -I $(basename "$package"): $remarks"
done

# The programs are built hardened as Debian builds them: read-only
# relocations, the stack protector, no .comment; kavrel-check also
# position-independent and bound at the start (the request program, linked
# statically, has nothing to bind).
# (Each readelf is read whole: grep -q would end it early, and pipefail
# would take that for a failure.)
checks=$((checks + 1))
for program in usr/lib/cgi-bin/kavrel usr/bin/kavrel-check; do
  [[ "$(readelf -lW "$tree/$program")" == *GNU_RELRO* ]] || fail "$program has no RELRO segment"
  [[ "$(readelf -SW "$tree/$program")" == *.comment* ]] && fail "$program keeps its .comment section"
done
[[ "$(readelf -d "$tree/usr/bin/kavrel-check")" =~ FLAGS_1[^$'\n']*NOW[^$'\n']*PIE ]] ||
  fail "kavrel-check is not position-independent and bound now"
for program in kavrel check/kavrel-check; do
  [[ "$(readelf -sW "$build/$program")" == *__stack_chk_fail* ]] ||
    fail "$program is built without the stack protector"
done

note "$checks checks, $failures failed"
[ "$failures" -eq 0 ]
