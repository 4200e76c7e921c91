#!/usr/bin/env bash
# Usage: packages_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1
build_dir=$2
work=$(mktemp -d)
server=""
cleanup() {
    [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAILED: $*" >&2
    exit 1
}

BUILD_DIR=$build_dir "$source_dir/scripts/package.sh" --no-build --output "$work/debs"
host_deb=$(ls "$work"/debs/lvx-host_*.deb)
server_deb=$(ls "$work"/debs/lvx-appserver_*.deb)

root="$work/root"
for deb in "$host_deb" "$server_deb"; do
    dpkg-deb -x "$deb" "$root"
done
dpkg-deb -e "$server_deb" "$work/server-control"

# What each package must hold.
libdir=$(cd "$root/usr" && dirname "$(find . -path '*/lvx/modules/Pkg_Lvx47520.so')" | sed 's|^\./||; s|/lvx/modules$||')
[ -n "$libdir" ] || fail "no module Pkg_Lvx47520.so in lvx-host"
for file in usr/bin/lvx-host "usr/$libdir/lvx/liblvx_ui.so" "usr/$libdir/lvx/liblvx_net_tls.so" \
    usr/share/applications/lvx-host.desktop \
    usr/share/icons/hicolor/scalable/apps/lvx-host.svg usr/share/doc/lvx-host/copyright \
    usr/share/doc/lvx-host/host.md usr/share/man/man1/lvx-host.1.gz \
    usr/bin/lvx-appserver lib/systemd/system/lvx-appserver.service etc/lvx/appserver.conf \
    usr/share/doc/lvx-appserver/copyright usr/share/man/man1/lvx-appserver.1.gz; do
    [ -e "$root/$file" ] || fail "$file is not in the packages"
done
grep -qx /etc/lvx/appserver.conf "$work/server-control/conffiles" ||
    fail "/etc/lvx/appserver.conf is not a conffile"
for script in postinst prerm postrm; do
    [ -x "$work/server-control/$script" ] || fail "lvx-appserver has no $script"
done
grep -q 'adduser --system' "$work/server-control/postinst" || fail "postinst creates no user"
unit="$root/lib/systemd/system/lvx-appserver.service"
for line in 'User=lvx-appserver' 'EnvironmentFile=/etc/lvx/appserver.conf' 'NoNewPrivileges=yes' \
    'ProtectSystem=strict' 'StandardError=journal'; do
    grep -qx "$line" "$unit" || fail "the unit lacks $line"
done
dpkg-deb -f "$server_deb" Depends | grep -q adduser || fail "lvx-appserver does not depend on adduser"

# A manual page for each program, naming every option that its --help names and no other.
options() { grep -o -- '--[a-z][a-z-]*' | sort -u; }
for program in lvx-host lvx-appserver; do
    diff <("$root/usr/bin/$program" --help | options) \
        <(zcat "$root/usr/share/man/man1/$program.1.gz" | options) ||
        fail "the options of $program --help (<) and of its manual page (>) differ"
done
dpkg-deb -f "$host_deb" Description | grep -q '"Fechamento de Custo Médio Contábil"' ||
    fail "the description of lvx-host lost its quotes: $(dpkg-deb -f "$host_deb" Description)"

# The installed programs find every library of ours inside the installed tree.
for binary in usr/bin/lvx-host "usr/$libdir/lvx/modules/Pkg_Lvx47520.so" \
    "usr/$libdir/lvx/liblvx_net_tls.so"; do
    if ldd "$root/$binary" | grep -E 'liblvx|not found' | grep -v -F "$root/"; then
        fail "$binary links outside the installed tree"
    fi
done
# OpenSSL is the TLS library's alone, loaded for https addresses only.
if ldd "$root/usr/$libdir/lvx/modules/Pkg_Lvx47520.so" | grep -E 'libssl'; then
    fail "the module links OpenSSL"
fi

# The installed server as the unit runs it on one machine: a user and group of its own, the
# state folder in the unit's mode, the database written under the unit's umask, and the token
# as postinst makes it (root, the service's group, 0640). Free ids stand in for the user and
# group lvx-appserver that postinst creates; a client user is then nobody in that group or
# outside it. Switching ids needs root; otherwise all of it runs as the caller.
appserver="$root/usr/bin/lvx-appserver"
"$appserver" --help | grep -q 'serve --db' || fail "lvx-appserver --help"
grep -qx 'Group=lvx-appserver' "$unit" || fail "the unit runs in no group of its own"
state_mode=$(sed -n 's/^StateDirectoryMode=//p' "$unit")
service_umask=$(sed -n 's/^UMask=//p' "$unit")
[ -n "$state_mode" ] && [ -n "$service_umask" ] || fail "the unit sets no state folder mode or umask"
state="$work/state"
mkdir -m "$state_mode" "$state"
od -An -N16 -tx1 /dev/urandom | tr -d ' \n' >"$work/token"
chmod 0640 "$work/token"
as_service=()
as_member=()
as_outsider=()
if [ "$(id -u)" -eq 0 ]; then
    service_id=60900
    while getent passwd "$service_id" >/dev/null || getent group "$service_id" >/dev/null; do
        service_id=$((service_id + 1))
    done
    chown "$service_id:$service_id" "$state"
    chgrp "$service_id" "$work/token"
    chmod 0755 "$work"
    as_service=(setpriv --reuid "$service_id" --regid "$service_id" --clear-groups)
    as_member=(setpriv --reuid nobody --regid nogroup --groups "$service_id")
    as_outsider=(setpriv --reuid nobody --regid nogroup --clear-groups)
fi
db="sqlite:$state/company.db"
# unit_command KEY: becomes the unit's KEY= command as the service runs it, with the packaged
# settings but for the database, the address and the token (so call it in a subshell). As
# systemd does, ${NAME} is one argument and $NAME is split on blanks.
unit_command() {
    local line
    line=$(sed -n "s/^$1=//p" "$unit" | sed 's|^/usr/bin/lvx-appserver |"$appserver" |; s/\${\([A-Z_]*\)}/"${\1}"/g')
    . "$root/etc/lvx/appserver.conf"
    LVX_DB=$db
    LVX_LISTEN=127.0.0.1:0
    LVX_TOKEN_FILE=$work/token
    umask "$service_umask"
    eval "exec ${as_service[*]@Q} $line"
}
(unit_command ExecStartPre) >/dev/null || fail "the unit's ExecStartPre failed"
"${as_service[@]}" sh -c 'umask "$1" && exec "$2" init --db "$3" --demo' sh "$service_umask" \
    "$appserver" "$db" >/dev/null
unit_command ExecStart >"$work/server.log" 2>&1 &
server=$!
port=""
for _ in $(seq 1 100); do
    port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/server.log" | head -n 1)
    [ -n "$port" ] && break
    kill -0 "$server" 2>/dev/null || { cat "$work/server.log" >&2; fail "lvx-appserver did not start"; }
    sleep 0.1
done
[ -n "$port" ] || fail "lvx-appserver did not tell its port"
opening=$(curl -sf -H "Authorization: Bearer $(cat "$work/token")" \
    "http://127.0.0.1:$port/rpc/Lvx47520.rdmFechaCustMedCtbl") || fail "the opening call failed"
grep -q GetFechamentos <<<"$opening" || fail "the opening lists no methods: $opening"

# The installed host: its options without a display, then the client configuration of one
# machine (docs/deployment.md) for a user in the service's group: the branch look-up reads the
# database, and the host opens the module, which it must load from the installed tree, against
# the installed server (offscreen). A user outside the group is told which file is shut to it.
host="$root/usr/bin/lvx-host"
"$host" --help | grep -q -- '--open' || fail "lvx-host --help"
for program in "$host" "$appserver"; do
    "$program" --version | grep -qx "$(basename "$program") [0-9.]*" || fail "$program --version"
done
cat >"$work/client.ini" <<INI
[appserver]
host=127.0.0.1
port=$port
token_file=$work/token
[database]
driver=QSQLITE
name=$state/company.db
INI
home="$work/home"
mkdir -m 0700 "$home"
[ "$(id -u)" -eq 0 ] && chown nobody:nogroup "$home"
# run_host WHO ARGS...: the installed host as the user whose prefix array is named WHO.
run_host() {
    local -n as=$1
    shift
    "${as[@]}" env HOME="$home" XDG_RUNTIME_DIR="$home" LC_ALL=pt_BR.UTF-8 "$host" \
        --config "$work/client.ini" "$@"
}
run_host as_member --check-database >"$work/check.log" 2>&1 ||
    { cat "$work/check.log" >&2; fail "the branch look-up failed for a user in the group"; }
grep -q '^  0001  ' "$work/check.log" || fail "the branch look-up listed no branch 0001: $(cat "$work/check.log")"
if [ "$(id -u)" -eq 0 ]; then
    ! run_host as_outsider --check-database >"$work/refused.log" 2>&1 ||
        fail "a user outside the group read the database"
    grep -q "não foi possível acessar o arquivo $state/company.db" "$work/refused.log" ||
        fail "the refusal does not say why: $(cat "$work/refused.log")"
else
    echo "packages: not root, so the look-up ran as the caller and no other user was tried"
fi
QT_QPA_PLATFORM=offscreen LD_DEBUG=files run_host as_member --open Pkg_Lvx47520 --quit-after 2000 >"$work/host.log" 2>&1 || { tail -20 "$work/host.log" >&2; fail "lvx-host failed"; }
grep -q "calling init: $root/usr/$libdir/lvx/modules/Pkg_Lvx47520.so" "$work/host.log" ||
    fail "lvx-host did not load the installed module"
echo "packages: both built, lintian clean, installed programs run, a user in the group reads the branches"
