#!/usr/bin/env bash
# Installs what is missing, builds the program and the demo maker (not the tests and benchmarks: ./test.sh
# builds everything), prepares the demo working folder (demo/) and starts the program there.
set -euo pipefail
cd "$(dirname "$0")"
tools/install-deps.sh run
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# points-backup is the program the scheduled backup set up in the program runs.
cmake --build build -j"$(nproc)" --target points kestova mkdemo points-backup
# The demo folder is made once, aside, and put in place only when it is complete; a folder already set up
# (also one pointed at a PostgreSQL server with mkdemo --server) is kept as it is.
if [ ! -s demo/vash.ini ]; then
  rm -rf demo.new
  build/bin/mkdemo demo.new
  rm -rf demo
  mv demo.new demo
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display: run it on a desktop, or under a virtual one: xvfb-run -a -s \"-screen 0 1024x768x24\" ./run.sh" >&2
  exit 1
fi
echo "Demo log-in: unit \"1 总店\", operator \"0001 管理员\", password admin"
cd demo
exec ../build/bin/points "$@"
