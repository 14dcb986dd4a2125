#!/bin/sh
# Runs a caller's visit on the sample data in this terminal. The data is
# laid out afresh in a scratch folder inside the build folder, so the
# repository stays clean. Usage: demo.sh BUILD_DIR
set -eu
build=$(cd "${1:-build}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
scratch="$build/demo"
rm -rf "$scratch"
mkdir -p "$scratch"
cp "$here"/data/* "$scratch"/
"$build/kavrel-tool" lastuser "$scratch/lastuser.bbs" \
  --name "Demo Caller" --rate 9600 --ansi --lines 24
echo "Kavrel demo: you are the caller. Q leaves a questionnaire, Q at the"
echo "menu leaves the door. Data files are in $scratch."
echo
cd "$scratch"
status=0
"$build/kavrel" || status=$?
# The door's last output is its menu prompt, and its first screen cleared
# the lines above: the hints come again, and the shell's prompt after them
# on a line of its own.
echo
echo
echo "Kavrel demo: the visit is over. Its data files, your answers counted,"
echo "are in $scratch. The statistics of a questionnaire:"
echo "  $build/kavrel -D$scratch/ -Vbbspoll < /dev/null"
echo "make demo again starts afresh from the sample data."
exit "$status"
