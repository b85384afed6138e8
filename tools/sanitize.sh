#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer into ./build-sanitize and runs the
# whole suite there, on SQLite and on a throwaway PostgreSQL server, as ./test.sh does. The build is the
# -Wall -Wextra build too: it prints how many compiler warnings it saw.
#   JOBS=n tools/sanitize.sh     builds and runs n at a time (default 2)
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
jobs=${JOBS:-2}
flags="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug "${launcher[@]}" \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_C_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
log=build-sanitize/build.log
cmake --build build-sanitize -j"$jobs" 2>&1 | tee "$log"
echo "compiler warnings: $(grep -c 'warning:' "$log" || true)"
pgdir=$(mktemp -d /tmp/loyalty-pg.XXXXXX)
port=$(( 20000 + RANDOM % 20000 ))
trap 'tools/pg-test-server.sh stop "$pgdir"' EXIT
tools/pg-test-server.sh start "$pgdir" "$port"
export LOYALTY_TEST_PGHOST=127.0.0.1 LOYALTY_TEST_PGPORT=$port LOYALTY_TEST_PGUSER=postgres
export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1
export LSAN_OPTIONS=suppressions=$PWD/tools/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build-sanitize --output-on-failure -j"$jobs" --timeout 1800
