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
exec "$build/kavrel"
