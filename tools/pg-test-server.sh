#!/usr/bin/env bash
# Starts or stops a throwaway PostgreSQL server on 127.0.0.1 for the database tests.
#   pg-test-server.sh start <dir> <port>   prints the environment the tests read
#   pg-test-server.sh stop <dir>
#   pg-test-server.sh restart <dir>        stops the server at once (as a crash would) and starts it again
#   pg-test-server.sh halt <dir>           stops the server at once, keeping its data
#   pg-test-server.sh resume <dir> <port>  starts a halted server again
#   pg-test-server.sh sql <port> <database> <statement>...   each statement in a unit of work of its own
#   pg-test-server.sh copy <from-port> <to-port> <database> [<as>]   a new database of that name (or named
#                                       <as>) restored from a dump of the one on the other (or the same) server
#   pg-test-server.sh reload <port> <database>   the database dumped, dropped (its sessions ended) and
#                                       restored under its own name, as a restore from a backup does
set -euo pipefail
cmd=$1; dir=$2
bin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n 1)
as_pg() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}
start_server() {
  as_pg "$bin/pg_ctl" -D "$dir/data" -w -l "$dir/server.log" \
    -o "-p $1 -k $dir -c listen_addresses=127.0.0.1 -c fsync=off -c max_connections=200" start >/dev/null
}
case "$cmd" in
  start)
    port=$3
    mkdir -p "$dir"
    [ "$(id -u)" -eq 0 ] && chown postgres "$dir"
    as_pg "$bin/initdb" -D "$dir/data" -A trust -U postgres -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1
    start_server "$port"
    ;;
  halt)
    as_pg "$bin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null
    ;;
  resume)
    start_server "$3"
    ;;
  restart)
    as_pg "$bin/pg_ctl" -D "$dir/data" -m immediate -w -l "$dir/server.log" restart >/dev/null
    ;;
  sql)
    port=$2; db=$3; shift 3
    args=()
    for s in "$@"; do args+=(-c "$s"); done
    "$bin/psql" -X -q -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "$port" -U postgres -d "$db" "${args[@]}" >/dev/null
    ;;
  copy)
    from=$2; to=$3; db=$4; as=${5:-$4}
    "$bin/psql" -X -q -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "$to" -U postgres -d postgres \
      -c "CREATE DATABASE \"$as\"" >/dev/null
    "$bin/pg_dump" -h 127.0.0.1 -p "$from" -U postgres --no-owner --no-privileges "$db" |
      "$bin/psql" -X -q -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "$to" -U postgres -d "$as" >/dev/null
    ;;
  reload)
    port=$2; db=$3
    dump=$(mktemp)
    trap 'rm -f "$dump"' EXIT
    "$bin/pg_dump" -h 127.0.0.1 -p "$port" -U postgres "$db" >"$dump"
    "$bin/psql" -X -q -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "$port" -U postgres -d postgres \
      -c "DROP DATABASE \"$db\" WITH (FORCE)" -c "CREATE DATABASE \"$db\"" >/dev/null
    "$bin/psql" -X -q -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "$port" -U postgres -d "$db" <"$dump" >/dev/null
    ;;
  stop)
    as_pg "$bin/pg_ctl" -D "$dir/data" -m immediate stop >/dev/null 2>&1 || true
    rm -rf "$dir"
    ;;
esac
