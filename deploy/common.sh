# What the set-ups of deploy/ share: free ports, the service user, pgbouncer, the application
# servers and the HAProxy in front of them. Sourced; each function that starts something
# records it in the env file "$dir/cluster.env".

# What HAProxy asks each application server: 200 while the server and its database answer.
health_path=/health

# `count` distinct free loopback ports: each bound to port 0 at the same time, the system's
# picks are read and released.
free_ports() {
    python3 -c '
import socket, sys
sockets = [socket.socket() for _ in range(int(sys.argv[1]))]
for s in sockets:
    s.bind(("127.0.0.1", 0))
print(" ".join(str(s.getsockname()[1]) for s in sockets))' "$1"
}

# PostgreSQL, pgbouncer and Patroni refuse to run as root: under root they run as postgres (or
# nobody).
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

# Creates the set-up's folder with an empty env file; prints the folder's absolute path.
new_folder() {
    mkdir -p "$1"
    : >"$1/cluster.env"
    (cd "$1" && pwd)
}

# The lvx-appserver to run: the one given, else the installed one, else the build tree's.
find_appserver() {
    local appserver=$1
    if [ -z "$appserver" ]; then
        appserver=$(command -v lvx-appserver || echo "$here/../build/bin/lvx-appserver")
    fi
    [ -x "$appserver" ] || { echo "no lvx-appserver at $appserver" >&2; exit 1; }
    echo "$appserver"
}

# pgbouncer in transaction mode in front of the database `lvx` at 127.0.0.1:db_port: a server
# connection is lent for one transaction only. Further "name = value" settings may follow.
# Sets pgbouncer_port.
start_pgbouncer() {
    local dir=$1 db_port=$2
    shift 2
    mkdir -p "$dir/pgbouncer"
    read -r pgbouncer_port <<<"$(free_ports 1)"
    echo '"lvx" ""' >"$dir/pgbouncer/users.txt"
    {
        cat <<INI
[databases]
lvx = host=127.0.0.1 port=$db_port dbname=lvx
[pgbouncer]
listen_addr = 127.0.0.1
listen_port = $pgbouncer_port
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
        local setting
        for setting in "$@"; do
            echo "$setting"
        done
    } >"$dir/pgbouncer/pgbouncer.ini"
    [ -n "$service_user" ] && chown -R "$service_user" "$dir/pgbouncer"
    as_service pgbouncer -d "$dir/pgbouncer/pgbouncer.ini"
    for _ in $(seq 1 50); do
        [ -s "$dir/pgbouncer/pgbouncer.pid" ] && break
        sleep 0.1
    done
    echo "PGBOUNCER_PORT=$pgbouncer_port" >>"$dir/cluster.env"
    echo "PGBOUNCER_PID=$(cat "$dir/pgbouncer/pgbouncer.pid")" >>"$dir/cluster.env"
}

# `count` application servers on the database `url`, each on a port of its own; further
# arguments are `serve` options. Sets server_ports.
start_appservers() {
    local dir=$1 appserver=$2 url=$3 count=$4
    shift 4
    local i
    server_ports=()
    for i in $(seq 1 "$count"); do
        local log="$dir/appserver-$i.log"
        : >"$log"  # there before the background process opens it
        "$appserver" serve --db "$url" --listen 127.0.0.1:0 "$@" >"$log" 2>&1 &
        local pid=$! port=""
        for _ in $(seq 1 100); do
            port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$log" | head -n 1)
            [ -n "$port" ] && break
            kill -0 "$pid" 2>/dev/null || { cat "$log" >&2; exit 1; }
            sleep 0.1
        done
        [ -n "$port" ] || { echo "lvx-appserver $i did not start; see $log" >&2; exit 1; }
        echo "SERVER_${i}_PORT=$port" >>"$dir/cluster.env"
        echo "SERVER_${i}_PID=$pid" >>"$dir/cluster.env"
        server_ports+=("$port")
    done
    echo "SERVERS=$count" >>"$dir/cluster.env"
}

# HAProxy in front of the servers of start_appservers: round robin over those that pass the
# health check (HAPROXY_PORT), and server 1 alone the same way (HAPROXY_ONE_PORT). A
# connection refused is tried again on another server; a call cut half-way is never
# replayed, since it may have written. With tls_cert set (one PEM file with the certificate
# and its key), both fronts speak HTTPS: the clients' TLS ends here, and the servers behind
# listen on loopback only.
start_app_haproxy() {
    local dir=$1 attempt i haproxy_port="" haproxy_one_port tls=""
    [ -n "${tls_cert:-}" ] && tls=" ssl crt $tls_cert"
    for attempt in 1 2 3; do
        read -r haproxy_port haproxy_one_port <<<"$(free_ports 2)"
        {
            cat <<CFG
global
    maxconn 2000
    ssl-default-bind-options ssl-min-ver TLSv1.2
defaults
    mode http
    timeout connect 2s
    timeout client 60s
    timeout server 60s
    retries 3
    option redispatch
    option http-server-close
frontend all
    bind 127.0.0.1:$haproxy_port$tls
    default_backend appservers
frontend one
    bind 127.0.0.1:$haproxy_one_port$tls
    default_backend first_appserver
backend appservers
    balance roundrobin
    option httpchk GET $health_path
    http-check expect status 200
CFG
            for i in "${!server_ports[@]}"; do
                echo "    server s$((i + 1)) 127.0.0.1:${server_ports[$i]} check inter 250ms fall 2 rise 2"
            done
            # When the database is away every server fails its check; they still answer, with
            # the database's unavailability in words, where HAProxy alone has only its 503.
            for i in "${!server_ports[@]}"; do
                echo "    server s$((i + 1))_unchecked 127.0.0.1:${server_ports[$i]} backup"
            done
            cat <<CFG
backend first_appserver
    option httpchk GET $health_path
    http-check expect status 200
    server s1 127.0.0.1:${server_ports[0]} check inter 250ms fall 2 rise 2
CFG
        } >"$dir/haproxy.cfg"
        if haproxy -D -f "$dir/haproxy.cfg" -p "$dir/haproxy.pid" >"$dir/haproxy.log" 2>&1; then
            break
        fi
        haproxy_port=""
    done
    [ -n "$haproxy_port" ] || { cat "$dir/haproxy.log" >&2; exit 1; }
    echo "HAPROXY_PORT=$haproxy_port" >>"$dir/cluster.env"
    echo "HAPROXY_TLS=$([ -n "$tls" ] && echo 1 || echo 0)" >>"$dir/cluster.env"
    echo "HAPROXY_ONE_PORT=$haproxy_one_port" >>"$dir/cluster.env"
    echo "HAPROXY_PID=$(cat "$dir/haproxy.pid")" >>"$dir/cluster.env"
}

# Reads DIR/cluster.env into the shell's variables; false when there is none.
read_env() {
    [ -f "$1/cluster.env" ] || return 1
    # shellcheck disable=SC1090
    . "$1/cluster.env"
}

# start_appservers, then start_app_haproxy in front of them, then read_env.
start_front() {
    start_appservers "$@"
    start_app_haproxy "$1"
    read_env "$1"
}

# Whether the process runs; one that ended but is not yet reaped counts as ended.
running() {
    [ -n "$1" ] && [ -r "/proc/$1/stat" ] && ! grep -q '^[0-9]* (.*) Z' "/proc/$1/stat" 2>/dev/null
}

# Sends SIGTERM to the processes given by their ids, and SIGKILL to those still running after
# `seconds`.
end_processes() {
    local seconds=$1 pid
    shift
    for pid in "$@"; do
        running "$pid" && kill "$pid" 2>/dev/null || true
    done
    local deadline=$((SECONDS + seconds))
    for pid in "$@"; do
        while running "$pid"; do
            if [ $SECONDS -ge $deadline ]; then
                kill -KILL "$pid" 2>/dev/null || true
                break
            fi
            sleep 0.1
        done
    done
}

# The front HAProxy, the application servers and pgbouncer of the env file already sourced.
stop_front() {
    local pids=("${HAPROXY_PID:-}") i
    for i in $(seq 1 "${SERVERS:-0}"); do
        local var="SERVER_${i}_PID"
        pids+=("${!var:-}")
    done
    pids+=("${PGBOUNCER_PID:-}")
    end_processes 5 "${pids[@]}"
}
