#!/usr/bin/env bash
# A throw-away multi-server set-up on this machine, loopback only: a PostgreSQL cluster,
# optionally pgbouncer in transaction mode in front of it, N lvx-appserver processes on it
# and HAProxy in front of them with health checks. Every port is picked by the system.
#
#   deploy/local-cluster.sh start DIR [--servers N] [--pgbouncer] [--demo]
#                                     [--appserver EXE] [--pool-size N] [--threads N]
#                                     [--tls-cert PEM]
#   deploy/local-cluster.sh stop DIR
#
# --tls-cert: HAProxy ends the clients' TLS with the certificate and key of the PEM file (the
# clients use https://); without it the fronts speak plain HTTP.
#
# start leaves DIR/cluster.env (shell syntax) with the addresses and process ids:
#   DB_URL          the database itself (for checks and backups)
#   SERVER_DB_URL   what the servers use (through pgbouncer with --pgbouncer)
#   HAPROXY_PORT    the servers behind HAProxy; HAPROXY_ONE_PORT: server 1 alone, the same way;
#                   HAPROXY_TLS: 1 with --tls-cert
#   SERVERS, SERVER_<i>_PORT, SERVER_<i>_PID, PG_PORT, PGBOUNCER_PORT, HAPROXY_PID, PGBOUNCER_PID
# Logs are in DIR/*.log. stop ends every process and leaves DIR for the caller to remove.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=deploy/common.sh
. "$here/common.sh"

usage() {
    sed -n '6,9p' "$0" | sed 's/^# *//' >&2
    exit 2
}

start() {
    local dir=$1
    shift
    local servers=3 pgbouncer=0 demo=0 appserver="" pool_size="" threads=""
    tls_cert=""
    while [ $# -gt 0 ]; do
        case "$1" in
            --servers) servers=$2; shift ;;
            --pgbouncer) pgbouncer=1 ;;
            --demo) demo=1 ;;
            --appserver) appserver=$2; shift ;;
            --pool-size) pool_size=$2; shift ;;
            --threads) threads=$2; shift ;;
            --tls-cert) tls_cert=$(realpath "$2"); shift ;;
            *) usage ;;
        esac
        shift
    done
    appserver=$(find_appserver "$appserver")
    dir=$(new_folder "$dir")
    local env="$dir/cluster.env"

    # PostgreSQL: trust on loopback for the throw-away user lvx, no fsync (nothing to keep).
    local bin
    bin=$(pg_bin)
    mkdir -p "$dir/pg"
    if [ -n "$service_user" ]; then
        chown "$service_user" "$dir/pg"
        chmod o+x "$dir"  # the service user reaches its folders inside
    fi
    as_service "$bin/initdb" -D "$dir/pg/data" -U lvx --auth=trust -E UTF8 --no-locale --no-sync \
        >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; exit 1; }
    local pg_port="" attempt
    for attempt in 1 2 3; do
        read -r pg_port <<<"$(free_ports 1)"
        if as_service "$bin/pg_ctl" -D "$dir/pg/data" -l "$dir/pg/server.log" -w -t 30 \
            -o "-c listen_addresses=127.0.0.1 -p $pg_port -k $dir/pg -c fsync=off -c synchronous_commit=off -c max_connections=200" \
            start >>"$dir/pg/pg_ctl.log" 2>&1; then
            break
        fi
        pg_port=""
    done
    [ -n "$pg_port" ] || { echo "PostgreSQL did not start; see $dir/pg/server.log" >&2; exit 1; }
    echo "PG_BIN=$bin" >>"$env"
    echo "PG_PORT=$pg_port" >>"$env"
    "$bin/createdb" -h 127.0.0.1 -p "$pg_port" -U lvx lvx
    local db_url="postgresql://lvx@127.0.0.1:$pg_port/lvx"
    echo "DB_URL=$db_url" >>"$env"
    "$appserver" init --db "$db_url" $([ "$demo" = 1 ] && echo --demo) >"$dir/init.log"

    local server_db_url=$db_url
    if [ "$pgbouncer" = 1 ]; then
        start_pgbouncer "$dir" "$pg_port"
        server_db_url="postgresql://lvx@127.0.0.1:$pgbouncer_port/lvx"
    fi
    echo "SERVER_DB_URL=$server_db_url" >>"$env"

    local options=()
    [ -n "$pool_size" ] && options+=(--pool-size "$pool_size")
    [ -n "$threads" ] && options+=(--threads "$threads")
    # Behind pgbouncer in transaction mode no statement may outlive its transaction.
    [ "$pgbouncer" = 1 ] && options+=(--no-prepared-statements)
    start_front "$dir" "$appserver" "$server_db_url" "$servers" "${options[@]}"
    echo "$servers servers behind HAProxy on 127.0.0.1:$HAPROXY_PORT (see $env)"
}

stop() {
    local dir=$1
    read_env "$dir" || return 0
    stop_front
    if [ -n "${PG_BIN:-}" ]; then
        as_service "$PG_BIN/pg_ctl" -D "$dir/pg/data" -m immediate -w stop >/dev/null 2>&1 || true
    fi
}

[ $# -ge 2 ] || usage
case "$1" in
    start) shift; start "$@" ;;
    stop) stop "$2" ;;
    *) usage ;;
esac
