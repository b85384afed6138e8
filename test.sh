#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: on SQLite and on a throwaway PostgreSQL server.
set -euo pipefail
cd "$(dirname "$0")"
tools/install-deps.sh
tools/build.sh
pgdir=$(mktemp -d /tmp/loyalty-pg.XXXXXX)
port=$(( 20000 + RANDOM % 20000 ))
trap 'tools/pg-test-server.sh stop "$pgdir"' EXIT
tools/pg-test-server.sh start "$pgdir" "$port"
export LOYALTY_TEST_PGHOST=127.0.0.1 LOYALTY_TEST_PGPORT=$port LOYALTY_TEST_PGUSER=postgres
ctest --test-dir build --output-on-failure -j"$(nproc)"
