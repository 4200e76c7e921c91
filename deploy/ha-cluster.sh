#!/usr/bin/env bash
# A highly available set-up on this machine, loopback only, every port picked by the system:
# three etcd members, three PostgreSQL 15 nodes under Patroni (a leader and two replicas, one
# of them synchronous), HAProxy in front of the nodes with a write port (the leader) and a
# read port (the replicas no further behind than a bound, the leader when none is), pgbouncer
# in transaction mode on the write port, N lvx-appserver processes writing through pgbouncer
# and reading on the read port, and HAProxy in front of them.
#
#   deploy/ha-cluster.sh start DIR [--servers N] [--demo] [--appserver EXE] [--pool-size N]
#                                  [--no-pgbouncer] [--tls-cert PEM] [--max-replica-lag BYTES]
#   deploy/ha-cluster.sh stop DIR
#   deploy/ha-cluster.sh status DIR
#   deploy/ha-cluster.sh restart DIR etcd|patroni I     (member I, after it was killed)
#
# start leaves DIR/cluster.env (shell syntax) with the addresses and process ids:
#   HAPROXY_PORT     the application servers behind HAProxy (what clients use; over https
#                    with --tls-cert, whose PEM file holds HAProxy's certificate and key)
#   DB_WRITE_PORT    HAProxy's port of the leader; DB_READ_PORT: of the replicas
#   DB_URL           the leader through HAProxy (for checks and init); SERVER_DB_URL: what the
#                    servers write through (pgbouncer); DB_READ_URL: what they read from
#   ETCD_<i>_PORT, ETCD_<i>_PID, PG_<i>_PORT, PATRONI_<i>_PORT (its REST API),
#   PATRONI_<i>_PID, SERVERS, SERVER_<i>_PORT, SERVER_<i>_PID, PGBOUNCER_PORT, ...
# --servers 0 starts the database part alone. --max-replica-lag: a replica whose replay is
# further behind the leader than that leaves the read port until it catches up (default
# 4 MiB). Logs are in DIR (etcd-<i>.log, node-<i>/patroni.log, appserver-<i>.log, ...).
# stop ends every process and leaves DIR for the caller to remove. LVX_PATRONI_TTL,
# _LOOP_WAIT and _RETRY_TIMEOUT change Patroni's timing (8, 1 and 3 s). Every connection on
# loopback is trusted without a password: the set-up is for trying and testing,
# docs/deployment.md has the one for three machines.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=deploy/common.sh
. "$here/common.sh"

# Patroni's timing: the leader renews its key every loop_wait seconds and a replica takes over
# ttl seconds after the last renewal; a call to etcd or PostgreSQL is retried for
# retry_timeout seconds. Patroni needs loop_wait + 2 × retry_timeout <= ttl.
patroni_ttl=${LVX_PATRONI_TTL:-8}
patroni_loop_wait=${LVX_PATRONI_LOOP_WAIT:-1}
patroni_retry_timeout=${LVX_PATRONI_RETRY_TIMEOUT:-3}

usage() {
    sed -n '9,13p' "$0" | cut -c3- >&2
    exit 2
}

# Runs a program in the background as the service user, writing its output to a log; prints
# its process id. setpriv execs the program, so the id is the program's own.
spawn() {
    local log=$1
    shift
    if [ -n "$service_user" ]; then
        setpriv --reuid="$service_user" --regid="$service_user" --init-groups \
            env HOME="$(getent passwd "$service_user" | cut -d: -f6)" "$@" >>"$log" 2>&1 &
    else
        "$@" >>"$log" 2>&1 &
    fi
    echo $!
}

# Sets NAME=value in the env file, replacing an earlier value.
set_env() {
    local env=$1 name=$2 value=$3
    sed -i "/^$name=/d" "$env"
    echo "$name=$value" >>"$env"
}

start_etcd() {
    local dir=$1 i=$2 cluster="" j
    for j in 1 2 3; do
        local peer="ETCD_${j}_PEER_PORT"
        cluster+="${cluster:+,}etcd$j=http://127.0.0.1:${!peer}"
    done
    local client="ETCD_${i}_PORT" peer="ETCD_${i}_PEER_PORT"
    local state=new
    [ -d "$dir/etcd-$i/member" ] && state=existing
    local pid
    pid=$(spawn "$dir/etcd-$i.log" etcd --name "etcd$i" --data-dir "$dir/etcd-$i" \
        --listen-client-urls "http://127.0.0.1:${!client}" \
        --advertise-client-urls "http://127.0.0.1:${!client}" \
        --listen-peer-urls "http://127.0.0.1:${!peer}" \
        --initial-advertise-peer-urls "http://127.0.0.1:${!peer}" \
        --initial-cluster "$cluster" --initial-cluster-state "$state" \
        --initial-cluster-token "lvx-$(basename "$dir")")
    set_env "$dir/cluster.env" "ETCD_${i}_PID" "$pid"
}

write_patroni_config() {
    local dir=$1 i=$2 bin=$3
    local node="$dir/node-$i" pg="PG_${i}_PORT" rest="PATRONI_${i}_PORT" j hosts=""
    for j in 1 2 3; do
        local var="ETCD_${j}_PORT"
        hosts+="${hosts:+, }127.0.0.1:${!var}"
    done
    cat >"$node/patroni.yml" <<YML
scope: lvx
name: node$i
restapi:
  listen: 127.0.0.1:${!rest}
  connect_address: 127.0.0.1:${!rest}
etcd3:
  hosts: [$hosts]
bootstrap:
  dcs:
    ttl: $patroni_ttl
    loop_wait: $patroni_loop_wait
    retry_timeout: $patroni_retry_timeout
    maximum_lag_on_failover: 1048576
    # A commit is acknowledged once it is on the leader and the synchronous replica, and only
    # that replica may be promoted.
    synchronous_mode: true
    # With etcd out of reach (a member lost in the middle of a call, an election), the leader
    # stays the leader as long as it reaches every other node.
    failsafe_mode: true
    postgresql:
      use_pg_rewind: true
      use_slots: true
      parameters:
        max_connections: 200
        wal_log_hints: 'on'
        wal_keep_size: 128MB
        max_wal_senders: 10
        max_replication_slots: 10
        # A replica whose leader went away looks for the new one every half second, not 5 s.
        wal_retrieve_retry_interval: 500ms
  initdb:
    - encoding: UTF8
    - no-locale
postgresql:
  listen: 127.0.0.1:${!pg}
  connect_address: 127.0.0.1:${!pg}
  data_dir: $node/data
  bin_dir: $bin
  pgpass: $node/pgpass
  authentication:
    superuser:
      username: postgres
    replication:
      username: replicator
  parameters:
    unix_socket_directories: $node
  pg_hba:
    - local all all trust
    - host all all 127.0.0.1/32 trust
    - host replication replicator 127.0.0.1/32 trust
YML
}

start_patroni() {
    local dir=$1 i=$2 pid
    pid=$(spawn "$dir/node-$i/patroni.log" patroni "$dir/node-$i/patroni.yml")
    set_env "$dir/cluster.env" "PATRONI_${i}_PID" "$pid"
}

# The HTTP status of a Patroni REST check on node i ("000" when it does not answer).
patroni_check() {
    local var="PATRONI_${1}_PORT"
    curl -s -o /dev/null -m 2 -w '%{http_code}' "http://127.0.0.1:${!var}/$2" || true
}

# Waits up to `seconds` for the command to succeed; `what` names it in the failure.
wait_for() {
    local seconds=$1 what=$2
    shift 2
    local deadline=$((SECONDS + seconds))
    until "$@"; do
        if [ $SECONDS -ge $deadline ]; then
            echo "$what did not happen within $seconds s" >&2
            return 1
        fi
        sleep 0.2
    done
}

# How many servers of an HAProxy backend of the database are up.
servers_up() {
    curl -s -m 2 "http://127.0.0.1:$DB_HAPROXY_STATS_PORT/;csv" |
        awk -F, -v backend="$1" '$1 == backend && $2 ~ /^node[0-9]$/ && $18 == "UP"' | wc -l
}
# HAProxy takes a server for up until its checks fail: it is ready once it sees one leader
# and two replicas.
db_haproxy_ready() { [ "$(servers_up leader)" = 1 ] && [ "$(servers_up replicas)" = 2 ]; }

leader_index() {
    local i
    for i in 1 2 3; do
        [ "$(patroni_check "$i" primary)" = 200 ] && { echo "$i"; return 0; }
    done
    return 1
}
have_leader() { leader_index >/dev/null; }
have_sync_replica() {
    local i
    for i in 1 2 3; do
        [ "$(patroni_check "$i" sync)" = 200 ] && return 0
    done
    return 1
}
# etcd member i's own view: {"health":"true"} while it is part of a quorum.
etcd_health() {
    local var="ETCD_${1}_PORT"
    curl -s -m 2 "http://127.0.0.1:${!var}/health" || echo down
}
etcd_healthy() {
    local i
    for i in 1 2 3; do
        etcd_health "$i" | grep -q '"health":"true"' || return 1
    done
}

# The nodes as servers of an HAProxy backend, each checked on its Patroni REST API.
checked_nodes() {
    local i
    for i in 1 2 3; do
        local pg="PG_${i}_PORT" rest="PATRONI_${i}_PORT"
        echo "    server node$i 127.0.0.1:${!pg} check port ${!rest}"
    done
}

write_db_haproxy_config() {
    local dir=$1 max_lag=$2 i
    {
        cat <<CFG
global
    maxconn 2000
defaults
    mode tcp
    timeout connect 2s
    timeout client 30m
    timeout server 30m
    # Each node is checked on its Patroni REST API; a node marked down has its connections
    # cut at once, so that no client keeps talking to a former leader.
    default-server inter 500ms fastinter 250ms downinter 500ms fall 2 rise 1 on-marked-down shutdown-sessions
listen stats
    mode http
    bind 127.0.0.1:$DB_HAPROXY_STATS_PORT
    stats enable
    stats uri /
frontend write
    bind 127.0.0.1:$DB_WRITE_PORT
    default_backend leader
frontend read
    bind 127.0.0.1:$DB_READ_PORT
    default_backend replicas
backend leader
    option httpchk GET /primary
    http-check expect status 200
CFG
        checked_nodes
        cat <<CFG
backend replicas
    balance roundrobin
    # Patroni compares the replica's replay with the leader's position it last recorded.
    option httpchk GET /replica?lag=$max_lag
    http-check expect status 200
CFG
        checked_nodes
        # The leader takes the reads when no replica is up: these follow the leader's checks.
        for i in 1 2 3; do
            local pg="PG_${i}_PORT"
            echo "    server node${i}_leader 127.0.0.1:${!pg} backup track leader/node$i"
        done
    } >"$dir/haproxy-db.cfg"
}

start() {
    local dir=$1
    shift
    local servers=3 demo=0 appserver="" pool_size="" pgbouncer=1 max_lag=4194304
    tls_cert=""
    while [ $# -gt 0 ]; do
        case "$1" in
            --servers) servers=$2; shift ;;
            --max-replica-lag) max_lag=$2; shift ;;
            --no-pgbouncer) pgbouncer=0 ;;
            --tls-cert) tls_cert=$(realpath "$2"); shift ;;
            --demo) demo=1 ;;
            --appserver) appserver=$2; shift ;;
            --pool-size) pool_size=$2; shift ;;
            *) usage ;;
        esac
        shift
    done
    appserver=$(find_appserver "$appserver")
    dir=$(new_folder "$dir")
    local env="$dir/cluster.env"
    local bin
    bin=$(pg_bin)
    echo "PG_BIN=$bin" >>"$env"

    # Every port at once, all distinct; what the members must know of each other is fixed
    # before any starts.
    local ports i
    read -r -a ports <<<"$(free_ports 15)"
    for i in 1 2 3; do
        echo "ETCD_${i}_PORT=${ports[$((i - 1))]}" >>"$env"
        echo "ETCD_${i}_PEER_PORT=${ports[$((i + 2))]}" >>"$env"
        echo "PG_${i}_PORT=${ports[$((i + 5))]}" >>"$env"
        echo "PATRONI_${i}_PORT=${ports[$((i + 8))]}" >>"$env"
    done
    echo "DB_WRITE_PORT=${ports[12]}" >>"$env"
    echo "DB_READ_PORT=${ports[13]}" >>"$env"
    echo "DB_HAPROXY_STATS_PORT=${ports[14]}" >>"$env"
    read_env "$dir"

    if [ -n "$service_user" ]; then
        chmod o+x "$dir"  # the service user reaches its folders inside
    fi
    for i in 1 2 3; do
        mkdir -p "$dir/etcd-$i" "$dir/node-$i"
        chmod 700 "$dir/etcd-$i"
        [ -n "$service_user" ] && chown "$service_user" "$dir/etcd-$i" "$dir/node-$i"
        start_etcd "$dir" "$i"
    done
    wait_for 30 "etcd quorum" etcd_healthy || exit 1

    for i in 1 2 3; do
        write_patroni_config "$dir" "$i" "$bin"
        [ -n "$service_user" ] && chown "$service_user" "$dir/node-$i/patroni.yml"
        start_patroni "$dir" "$i"
    done
    wait_for 60 "a Patroni leader" have_leader || exit 1
    wait_for 60 "a synchronous replica" have_sync_replica || exit 1

    write_db_haproxy_config "$dir" "$max_lag"
    haproxy -D -f "$dir/haproxy-db.cfg" -p "$dir/haproxy-db.pid" >"$dir/haproxy-db.log" 2>&1 ||
        { cat "$dir/haproxy-db.log" >&2; exit 1; }
    set_env "$env" DB_HAPROXY_PID "$(cat "$dir/haproxy-db.pid")"
    wait_for 30 "HAProxy's checks of the nodes" db_haproxy_ready || exit 1

    # The company's database and its owner, on the leader through HAProxy.
    local admin_url="postgresql://postgres@127.0.0.1:$DB_WRITE_PORT/postgres"
    # pg_monitor: the servers read the replicas' lag in pg_stat_replication.
    psql -Atq "$admin_url" -c "CREATE ROLE lvx LOGIN IN ROLE pg_monitor" \
        -c "CREATE DATABASE lvx OWNER lvx" >/dev/null
    local db_url="postgresql://lvx@127.0.0.1:$DB_WRITE_PORT/lvx"
    set_env "$env" DB_URL "$db_url"
    "$appserver" init --db "$db_url" $([ "$demo" = 1 ] && echo --demo) >"$dir/init.log"

    local server_db_url=$db_url options=()
    if [ "$pgbouncer" = 1 ]; then
        # While the leader changes, a login that failed is tried again every second (not 15),
        # and a call waits at most 5 s for a database connection before it fails.
        start_pgbouncer "$dir" "$DB_WRITE_PORT" "server_login_retry = 1" \
            "server_connect_timeout = 2" "query_wait_timeout = 5"
        server_db_url="postgresql://lvx@127.0.0.1:$pgbouncer_port/lvx"
        options+=(--no-prepared-statements)
    fi
    set_env "$env" SERVER_DB_URL "$server_db_url"
    # The reads straight on the read port: a read's wait for the replica's replay and the read
    # itself must meet the same replica, which pgbouncer's transaction mode would not keep.
    local read_url="postgresql://lvx@127.0.0.1:$DB_READ_PORT/lvx"
    set_env "$env" DB_READ_URL "$read_url"
    if [ "$servers" = 0 ]; then
        echo "the database on 127.0.0.1:$DB_WRITE_PORT (writes) and :$DB_READ_PORT (reads), the leader is node $(leader_index) (see $env)"
        return
    fi
    options+=(--read-db "$read_url")
    [ -n "$pool_size" ] && options+=(--pool-size "$pool_size")
    start_front "$dir" "$appserver" "$server_db_url" "$servers" "${options[@]}"
    echo "$servers servers behind HAProxy on 127.0.0.1:$HAPROXY_PORT, the leader is node $(leader_index) (see $env)"
}

stop() {
    local dir=$1
    read_env "$dir" || return 0
    stop_front
    end_processes 5 "${DB_HAPROXY_PID:-}"
    # The replicas first, so that none of them takes over from the stopping leader.
    local leader i replicas=()
    leader=$(leader_index || echo 1)
    for i in 1 2 3; do
        local var="PATRONI_${i}_PID"
        if [ "$i" != "$leader" ]; then
            replicas+=("${!var:-}")
        fi
    done
    end_processes 30 "${replicas[@]}"
    local var="PATRONI_${leader}_PID"
    end_processes 30 "${!var:-}"
    # A PostgreSQL whose Patroni was killed runs on without it.
    for i in 1 2 3; do
        if [ -f "$dir/node-$i/data/postmaster.pid" ]; then
            as_service "$PG_BIN/pg_ctl" -D "$dir/node-$i/data" -m immediate -w stop >/dev/null 2>&1 || true
        fi
    done
    # One at a time: a stopping etcd leader hands its part to a member that still runs.
    for i in 1 2 3; do
        local var="ETCD_${i}_PID"
        end_processes 10 "${!var:-}"
    done
}

status() {
    local dir=$1
    read_env "$dir" || { echo "no set-up in $dir" >&2; exit 1; }
    local i
    for i in 1 2 3; do
        local var="ETCD_${i}_PORT"
        echo "etcd $i on 127.0.0.1:${!var}: $(etcd_health "$i")"
    done
    patronictl -c "$dir/node-1/patroni.yml" list 2>&1 || true
    for i in $(seq 1 "${SERVERS:-0}"); do
        local port="SERVER_${i}_PORT"
        echo "lvx-appserver $i on 127.0.0.1:${!port}: $(curl -s -m 2 "http://127.0.0.1:${!port}/health" || echo down)"
    done
}

restart() {
    local dir=$1 what=$2 i=$3
    read_env "$dir" || { echo "no set-up in $dir" >&2; exit 1; }
    case "$what" in
        etcd) start_etcd "$dir" "$i" ;;
        patroni) start_patroni "$dir" "$i" ;;
        *) usage ;;
    esac
}

[ $# -ge 2 ] || usage
case "$1" in
    start) shift; start "$@" ;;
    stop) stop "$2" ;;
    status) status "$2" ;;
    restart) [ $# -eq 4 ] || usage; restart "$2" "$3" "$4" ;;
    *) usage ;;
esac
