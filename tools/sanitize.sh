#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer into ./build-sanitize and runs the
# whole suite there, on SQLite and on a throwaway PostgreSQL server, as ./test.sh does.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
flags="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_C_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build build-sanitize -j"$(nproc)"
pgdir=$(mktemp -d /tmp/loyalty-pg.XXXXXX)
port=$(( 20000 + RANDOM % 20000 ))
trap 'tools/pg-test-server.sh stop "$pgdir"' EXIT
tools/pg-test-server.sh start "$pgdir" "$port"
export LOYALTY_TEST_PGHOST=127.0.0.1 LOYALTY_TEST_PGPORT=$port LOYALTY_TEST_PGUSER=postgres
# Qt's and the system libraries' own allocations live as long as the process: leaks are not reported.
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build-sanitize --output-on-failure -j"$(nproc)" --timeout 1800
