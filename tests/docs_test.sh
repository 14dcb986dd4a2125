#!/bin/bash
# Runs every ```sh block of README.md and doc/sysop-guide.md as written, in
# the order they stand, and fails at the first block that fails. A block
# is one `sh -e` script; a fence of any other language (```text, ```ini,
# ```crontab) is not run, and a fence without a language is an error.
#
# Each document runs as root in a mount namespace of its own, so that its
# commands may write where they say (/usr/bin, /srv/bbs, /var/www, /etc)
# without touching the machine: /usr, /var, /etc and the source tree are
# overlays whose changes go to a scratch tmpfs, /srv is an empty tmpfs and
# HOME a new folder. All of it is gone when the test ends.
#
# README.md runs in the source tree, with the build folder its commands
# name, build/; a test of another build folder skips it. The guide runs in
# HOME against the package that README.md's `make deb` has just built,
# installed with apt-get, under CI; elsewhere, and for another build
# folder, against the build under test, installed with `cmake --install
# --prefix /usr` where the package puts it.
#
# Lines not run: `make test`, the command that runs this test (.ci/run runs
# it as written), and, but for the package's run under CI, the lines that
# build or install Debian packages (`make deb`, `apt install`, `apt-get
# install`).
#
# Each block's standard input is a caller on the line (see `caller`) and
# its output a file. Before the guide's blocks the runner lays out what a
# board and a network's coordinator give a sysop: the board's user bbs, the
# drop file /srv/bbs/node1/DOOR32.SYS and the caller record lastuser.bbs
# beside it, and, once the guide has made the board's key, the
# coordinator's network file ~/fsxnet.ini.
#
# Usage: docs_test.sh BUILD_DIR (exit code 77: skipped)
set -euo pipefail
build=$(cd "$1" && pwd)
src=$(cd "$(dirname "$0")/.." && pwd)
self="$src/tests/docs_test.sh"

fail() {
  echo "docs_test: $*" >&2
  exit 1
}

# --- Outside: into a mount namespace ------------------------------------------
if (($# == 1)); then
  if [[ $(id -u) != 0 ]] || ! command -v unshare >/dev/null; then
    [[ -z ${CI+set} ]] || fail "needs root and unshare (util-linux)"
    echo "docs_test: skipped: needs root and unshare (util-linux)"
    exit 77
  fi
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/kavrel-docs-XXXXXX")
  status=0
  unshare --mount --propagation private "$self" "$build" sandbox "$scratch" ||
    status=$?
  rmdir "$scratch"
  exit "$status"
fi

scratch=$3

# overlay DIR: DIR as it is, its changes kept in the scratch tmpfs.
overlay() {
  local layer="$scratch/layers$1"
  mkdir -p "$layer/upper" "$layer/work"
  mount -t overlay overlay \
    -o "lowerdir=$1,upperdir=$layer/upper,workdir=$layer/work" "$1"
}

# --- The namespace: the scratch tmpfs, the source tree, each document --------
if [[ $2 == sandbox ]]; then
  mount -t tmpfs -o mode=0755 kavrel-docs "$scratch"
  overlay "$src"
  if [[ $build == "$src/build" ]]; then
    unshare --mount --propagation private \
      "$self" "$build" document "$scratch/readme" README.md
  else
    echo "docs_test: README.md not run: its commands name build/, not $build"
  fi
  exec unshare --mount --propagation private \
    "$self" "$build" document "$scratch/guide" doc/sysop-guide.md
fi

# --- One document, in a namespace of its own -----------------------------------
doc=$4
mkdir -p "$scratch/blocks" "$scratch/home"
for dir in /usr /var /etc; do overlay "$dir"; done
[[ -d /srv ]] || fail "/srv is missing"
mount -t tmpfs -o mode=0755 kavrel-docs-srv /srv
package=
[[ -z ${CI+set} || $build != "$src/build" ]] || package=yes

# The caller: at each prompt of the door, the key a caller presses there.
# At the first menu he takes the first questionnaire and answers it: the
# first choice of every question, and Yes to each. Then he leaves with Q at
# every menu, of this visit and of any other in the same block. He goes on
# at every "Press a key" and More? pause. Reads the block's output OUTPUT
# while the block PID runs, and types into descriptor 9.
caller() {
  local seen=0 selects=0 prompt key
  while kill -0 "$2" 2>/dev/null; do
    mapfile -t prompts < <(grep -aoE 'Select: |\[Yes\]/No|Press a key to continue' \
      "$1" | tail -n +$((seen + 1)))
    ((${#prompts[@]})) || { sleep 0.05; continue; }
    for prompt in "${prompts[@]}"; do
      seen=$((seen + 1))
      case $prompt in
        Select*)
          selects=$((selects + 1))
          case $selects in 1) key=1 ;; [2-5]) key=A ;; *) key=Q ;; esac ;;
        \[*) key=Y ;;
        *) key=' ' ;;
      esac
      printf %s "$key" >&9
    done
  done
}

# run_block FILE: runs one block in the document's folder, with the caller
# on its line, in the environment of a fresh login; shows the block and
# its output when it fails.
run_block() {
  local line="$scratch/line" out="$scratch/output" name status=0 caller_pid
  local -a env=(PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
    HOME="$scratch/home" LANG=C.UTF-8)
  for name in CI JOBS CMAKE_FLAGS ASAN_OPTIONS UBSAN_OPTIONS; do
    [[ -z ${!name+set} ]] || env+=("$name=${!name}")
  done
  rm -f "$line"
  mkfifo "$line"
  # Held open for writing, so that the caller's line never comes to its end.
  exec 9<>"$line"
  (cd "$cwd" && exec env -i "${env[@]}" setsid -w timeout 900 sh -e "$1" 9>&-) \
    <"$line" >"$out" 2>&1 &
  local pid=$!
  caller "$out" "$pid" &
  caller_pid=$!
  wait "$pid" || status=$?
  wait "$caller_pid" || true
  exec 9>&-
  # The door ends a usage error with exit code 0: its usage text fails the
  # block too.
  ((status != 0)) || ! grep -aq '^Usage: KAVREL' "$out" || status=usage
  if [[ $status != 0 ]]; then
    echo "docs_test: $doc:$((10#$(basename "$1" .sh))): the block failed ($status):" >&2
    sed 's/^/  | /' "$1" >&2
    echo "  its output:" >&2
    tail -n 40 "$out" | sed 's/^/  > /' >&2
    exit 1
  fi
}

# The blocks: one file each, named by the line of its opening fence, with
# the fence's indentation taken off.
awk -v dir="$scratch/blocks" -v doc="$doc" '
  fence == "" && /^ *```/ {
    indent = match($0, /[^ ]/) - 1
    fence = substr($0, 1, indent + 3)
    language = substr($0, indent + 4)
    if (language == "") { print doc ":" NR ": a fence without a language"; bad = 1 }
    if (language == "sh") file = sprintf("%s/%05d.sh", dir, NR)
    next
  }
  fence != "" && $0 == fence { fence = ""; if (file != "") close(file); file = ""; next }
  file != "" { print substr($0, indent + 1) > file }
  END {
    if (fence != "") { print doc ": a block that does not end"; bad = 1 }
    exit bad
  }
' "$src/$doc" >&2 || fail "$doc: fences to mend (above)"
blocks=("$scratch"/blocks/*.sh)
[[ -e ${blocks[0]} ]] || fail "$doc has no sh block"

# The lines not run become comments, each named in the test's output.
skipped='make test'
[[ -n $package ]] || skipped+='|make deb|apt install|apt-get install'
for block in "${blocks[@]}"; do
  while IFS= read -r line; do
    echo "docs_test: $doc:$((10#$(basename "$block" .sh) + ${line%%:*})): not run here: ${line#*:}"
  done < <(grep -nE "^ *($skipped)( |\$)" "$block" || true)
  sed -Ei "s/^( *)(($skipped)( .*)?)\$/\\1: # not run here: \\2/" "$block"
done

if [[ $doc == README.md ]]; then
  cwd=$src
else
  cwd="$scratch/home"
  # A copy installed by hand under /usr/local would come first on PATH.
  rm -f /usr/local/bin/kavrel /usr/local/bin/kavrel-tool
  if [[ -n $package ]]; then
    debs=("$src"/build/kavrel_*.deb)
    [[ -f ${debs[0]} ]] || fail "no package in build/: README.md's make deb made none"
    DEBIAN_FRONTEND=noninteractive apt-get install -y "${debs[@]}" \
      >"$scratch/install.log" 2>&1 ||
      { cat "$scratch/install.log" >&2; fail "the package does not install"; }
  else
    cmake --install "$build" --prefix /usr >"$scratch/install.log" 2>&1 ||
      { cat "$scratch/install.log" >&2; fail "the build does not install"; }
  fi
  id bbs >/dev/null 2>&1 || useradd --system --user-group bbs
  mkdir -p /srv/bbs/node1
  printf '%s\r\n' 2 5 38400 'The Example BBS' 1 'Jane Caller' Jane 100 60 1 1 \
    >/srv/bbs/node1/DOOR32.SYS
  kavrel-tool lastuser /srv/bbs/node1/lastuser.bbs --name Jane --rate 38400 --ansi
  chown -R bbs:bbs /srv/bbs
fi

for block in "${blocks[@]}"; do
  # The coordinator's network file, with this board's public key in it.
  pub=/srv/bbs/kavrel/fsxnet.pub
  if [[ $doc != README.md && -f $pub && ! -e $cwd/fsxnet.ini ]]; then
    sed "s|^21:1/100 = .*|21:1/100 = $(cat $pub)|" "$src/examples/fsxnet.ini" \
      >"$cwd/fsxnet.ini"
  fi
  run_block "$block"
done
echo "docs_test: $doc: ${#blocks[@]} blocks ran"
