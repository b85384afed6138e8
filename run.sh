#!/usr/bin/env bash
# Installs what is missing, builds, prepares the demo working folder (demo/) and starts the program there.
set -euo pipefail
cd "$(dirname "$0")"
tools/install-deps.sh
tools/build.sh
[ -s demo/data/points.db ] || build/bin/mkdemo demo
cd demo
exec ../build/bin/points "$@"
