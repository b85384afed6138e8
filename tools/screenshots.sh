#!/usr/bin/env bash
# Screenshots of the log-in and main windows on the demo database, under Xvfb at 1024 x 768 and at
# 1920 x 1080. Needs a build with the screenshots helper (default build folder: build/).
#   tools/screenshots.sh [build-dir] [out-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
out=${2:-screenshots}
bin="$build/bin"
for t in mkdemo screenshots; do
  [ -x "$bin/$t" ] || { echo "missing $bin/$t: build the targets mkdemo and screenshots first" >&2; exit 1; }
done
command -v xvfb-run >/dev/null || { echo "xvfb-run is missing (apt-get install xvfb)" >&2; exit 1; }
work=$(mktemp -d /tmp/loyalty-shots.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
for size in 1024x768 1920x1080; do
  "$bin/mkdemo" "$work/demo-$size" >/dev/null
  QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 ${size}x24 -dpi 96" \
    "$bin/screenshots" "$work/demo-$size" "$out" "$size"
done
ls -1 "$out"
