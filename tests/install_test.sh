#!/bin/sh
# Installs the build into a fresh prefix, checks that both programs, both
# manual pages (compressed) and the documentation are in place, runs the
# installed tool, and renders the pages with man, which must warn about
# nothing.
# Usage: install_test.sh BUILD_DIR
set -eu
build=$1
prefix=$(mktemp -d "${TMPDIR:-/tmp}/kavrel-install-XXXXXX")
trap 'rm -rf "$prefix"' EXIT

fail() {
  echo "install_test: $*" >&2
  exit 1
}

cmake --install "$build" --prefix "$prefix" >"$prefix/install.log" 2>&1 ||
  { cat "$prefix/install.log" >&2; fail "cmake --install failed"; }

for program in kavrel kavrel-tool; do
  [ -x "$prefix/bin/$program" ] || fail "bin/$program is missing"
done
"$prefix/bin/kavrel-tool" help | grep -q '^  door ' ||
  fail "the installed kavrel-tool does not list its commands"

for doc in README.md copyright changelog.gz sysop-guide.md bulletin.png \
  fsxnet.ini boards/README.md boards/synchronet-xtrn.ini examples/kavrel.mnu; do
  [ -f "$prefix/share/doc/kavrel/$doc" ] || fail "share/doc/kavrel/$doc is missing"
done

command -v man >/dev/null || fail "man is not installed (Debian: man-db)"
for page in kavrel kavrel-tool; do
  file="$prefix/share/man/man1/$page.1.gz"
  [ -f "$file" ] || fail "share/man/man1/$page.1.gz is missing"
  MANWIDTH=80 man --warnings -l "$file" >"$prefix/$page.txt" \
    2>"$prefix/$page.err" || fail "man -l $page.1.gz failed"
  [ ! -s "$prefix/$page.err" ] ||
    { cat "$prefix/$page.err" >&2; fail "man warns about $page.1"; }
  grep -q "^NAME" "$prefix/$page.txt" || fail "$page.1 renders no NAME"
  grep -q "^       $page - " "$prefix/$page.txt" ||
    fail "$page.1 does not name $page"
done
echo "install_test: installed and rendered under $prefix"
