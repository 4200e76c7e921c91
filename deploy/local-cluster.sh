#!/usr/bin/env bash
# A throw-away multi-server set-up on this machine, loopback only: a PostgreSQL cluster,
# optionally pgbouncer in transaction mode in front of it, N lvx-appserver processes on it
# and HAProxy in front of them with health checks. Every port is picked by the system.
#
#   deploy/local-cluster.sh start DIR [--servers N] [--pgbouncer] [--demo]
#                                     [--appserver EXE] [--pool-size N] [--threads N]
#   deploy/local-cluster.sh stop DIR
#
# start leaves DIR/cluster.env (shell syntax) with the addresses and process ids:
#   DB_URL          the database itself (for checks and backups)
#   SERVER_DB_URL   what the servers use (through pgbouncer with --pgbouncer)
#   HAPROXY_PORT    the servers behind HAProxy; HAPROXY_ONE_PORT: server 1 alone, the same way
#   SERVERS, SERVER_<i>_PORT, SERVER_<i>_PID, PG_PORT, PGBOUNCER_PORT, HAPROXY_PID, PGBOUNCER_PID
# Logs are in DIR/*.log. stop ends every process and leaves DIR for the caller to remove.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# What HAProxy asks each server: 200 while the server and its database answer.
health_path=/health

usage() {
    sed -n '6,8p' "$0" | sed 's/^# *//' >&2
    exit 2
}

# A free loopback port: bound to port 0, the system's pick is read and released.
free_port() {
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# PostgreSQL and pgbouncer refuse to run as root: under root they run as postgres (or nobody).
service_user=""
if [ "$(id -u)" -eq 0 ]; then
    service_user=postgres
    getent passwd postgres >/dev/null || service_user=nobody
fi
as_service() {
    if [ -n "$service_user" ]; then
        runuser -u "$service_user" -- "$@"
    else
        "$@"
    fi
}

pg_bin() {
    for dir in /usr/lib/postgresql/*/bin; do
        [ -x "$dir/pg_ctl" ] && { echo "$dir"; return; }
    done
    echo "PostgreSQL server programs are not installed" >&2
    exit 1
}

start() {
    local dir=$1
    shift
    local servers=3 pgbouncer=0 demo=0 appserver="" pool_size="" threads=""
    while [ $# -gt 0 ]; do
        case "$1" in
            --servers) servers=$2; shift ;;
            --pgbouncer) pgbouncer=1 ;;
            --demo) demo=1 ;;
            --appserver) appserver=$2; shift ;;
            --pool-size) pool_size=$2; shift ;;
            --threads) threads=$2; shift ;;
            *) usage ;;
        esac
        shift
    done
    if [ -z "$appserver" ]; then
        appserver=$(command -v lvx-appserver || echo "$here/../build/bin/lvx-appserver")
    fi
    [ -x "$appserver" ] || { echo "no lvx-appserver at $appserver" >&2; exit 1; }
    mkdir -p "$dir"
    dir=$(cd "$dir" && pwd)
    local env="$dir/cluster.env"
    : >"$env"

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
        pg_port=$(free_port)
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

    # pgbouncer in transaction mode: a server connection is lent for one transaction only.
    local server_db_url=$db_url
    if [ "$pgbouncer" = 1 ]; then
        mkdir -p "$dir/pgbouncer"
        local bouncer_port
        bouncer_port=$(free_port)
        echo '"lvx" ""' >"$dir/pgbouncer/users.txt"
        cat >"$dir/pgbouncer/pgbouncer.ini" <<INI
[databases]
lvx = host=127.0.0.1 port=$pg_port dbname=lvx
[pgbouncer]
listen_addr = 127.0.0.1
listen_port = $bouncer_port
unix_socket_dir =
auth_type = trust
auth_file = $dir/pgbouncer/users.txt
pool_mode = transaction
default_pool_size = 40
max_client_conn = 1000
server_reset_query =
logfile = $dir/pgbouncer/pgbouncer.log
pidfile = $dir/pgbouncer/pgbouncer.pid
INI
        [ -n "$service_user" ] && chown -R "$service_user" "$dir/pgbouncer"
        as_service pgbouncer -d "$dir/pgbouncer/pgbouncer.ini"
        for _ in $(seq 1 50); do
            [ -s "$dir/pgbouncer/pgbouncer.pid" ] && break
            sleep 0.1
        done
        echo "PGBOUNCER_PORT=$bouncer_port" >>"$env"
        echo "PGBOUNCER_PID=$(cat "$dir/pgbouncer/pgbouncer.pid")" >>"$env"
        server_db_url="postgresql://lvx@127.0.0.1:$bouncer_port/lvx"
    fi
    echo "SERVER_DB_URL=$server_db_url" >>"$env"

    # The application servers, each on a port of its own.
    local options=()
    [ -n "$pool_size" ] && options+=(--pool-size "$pool_size")
    [ -n "$threads" ] && options+=(--threads "$threads")
    # Behind pgbouncer in transaction mode no statement may outlive its transaction.
    [ "$pgbouncer" = 1 ] && options+=(--no-prepared-statements)
    local i ports=()
    for i in $(seq 1 "$servers"); do
        local log="$dir/appserver-$i.log"
        : >"$log"  # there before the background process opens it
        "$appserver" serve --db "$server_db_url" --listen 127.0.0.1:0 "${options[@]}" >"$log" 2>&1 &
        local pid=$! port=""
        for _ in $(seq 1 100); do
            port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$log" | head -n 1)
            [ -n "$port" ] && break
            kill -0 "$pid" 2>/dev/null || { cat "$log" >&2; exit 1; }
            sleep 0.1
        done
        [ -n "$port" ] || { echo "lvx-appserver $i did not start; see $log" >&2; exit 1; }
        echo "SERVER_${i}_PORT=$port" >>"$env"
        echo "SERVER_${i}_PID=$pid" >>"$env"
        ports+=("$port")
    done
    echo "SERVERS=$servers" >>"$env"

    # HAProxy: round robin over the servers that pass the health check. A connection refused
    # is tried again on another server; a call cut half-way is never replayed, since it may
    # have written.
    local haproxy_port haproxy_one_port
    for attempt in 1 2 3; do
        haproxy_port=$(free_port)
        haproxy_one_port=$(free_port)
        {
            cat <<CFG
global
    maxconn 2000
defaults
    mode http
    timeout connect 2s
    timeout client 60s
    timeout server 60s
    retries 3
    option redispatch
    option http-server-close
frontend all
    bind 127.0.0.1:$haproxy_port
    default_backend appservers
frontend one
    bind 127.0.0.1:$haproxy_one_port
    default_backend first_appserver
backend appservers
    balance roundrobin
    option httpchk GET $health_path
    http-check expect status 200
CFG
            for i in $(seq 1 "$servers"); do
                echo "    server s$i 127.0.0.1:${ports[$((i - 1))]} check inter 250ms fall 2 rise 2"
            done
            cat <<CFG
backend first_appserver
    option httpchk GET $health_path
    http-check expect status 200
    server s1 127.0.0.1:${ports[0]} check inter 250ms fall 2 rise 2
CFG
        } >"$dir/haproxy.cfg"
        if haproxy -D -f "$dir/haproxy.cfg" -p "$dir/haproxy.pid" >"$dir/haproxy.log" 2>&1; then
            break
        fi
        haproxy_port=""
    done
    [ -n "$haproxy_port" ] || { cat "$dir/haproxy.log" >&2; exit 1; }
    echo "HAPROXY_PORT=$haproxy_port" >>"$env"
    echo "HAPROXY_ONE_PORT=$haproxy_one_port" >>"$env"
    echo "HAPROXY_PID=$(cat "$dir/haproxy.pid")" >>"$env"
    echo "$servers servers behind HAProxy on 127.0.0.1:$haproxy_port (see $env)"
}

stop() {
    local dir=$1 env="$1/cluster.env"
    [ -f "$env" ] || return 0
    # shellcheck disable=SC1090
    . "$env"
    local pids=("${HAPROXY_PID:-}") i
    for i in $(seq 1 "${SERVERS:-0}"); do
        local var="SERVER_${i}_PID"
        pids+=("${!var:-}")
    done
    pids+=("${PGBOUNCER_PID:-}")
    for pid in "${pids[@]}"; do
        [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
    done
    for pid in "${pids[@]}"; do
        for _ in $(seq 1 50); do
            [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
    done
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
