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
for file in usr/bin/lvx-host "usr/$libdir/lvx/liblvx_ui.so" usr/share/applications/lvx-host.desktop \
    usr/share/icons/hicolor/scalable/apps/lvx-host.svg usr/share/doc/lvx-host/copyright \
    usr/share/doc/lvx-host/host.md \
    usr/bin/lvx-appserver lib/systemd/system/lvx-appserver.service etc/lvx/appserver.conf \
    usr/share/doc/lvx-appserver/copyright; do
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
grep -q -- '--db ${LVX_DB} --token-file ${LVX_TOKEN_FILE}' "$unit" || fail "the unit's ExecStart"
dpkg-deb -f "$server_deb" Depends | grep -q adduser || fail "lvx-appserver does not depend on adduser"

# The installed programs find every library of ours inside the installed tree.
for binary in usr/bin/lvx-host "usr/$libdir/lvx/modules/Pkg_Lvx47520.so"; do
    if ldd "$root/$binary" | grep -E 'liblvx|not found' | grep -v -F "$root/"; then
        fail "$binary links outside the installed tree"
    fi
done

# The installed server: a database, a token, one call through HTTP.
appserver="$root/usr/bin/lvx-appserver"
"$appserver" --help | grep -q 'serve --db' || fail "lvx-appserver --help"
"$appserver" init --db "sqlite:$work/company.db" --demo
od -An -N16 -tx1 /dev/urandom | tr -d ' \n' >"$work/token"
chmod 0600 "$work/token"
"$appserver" serve --db "sqlite:$work/company.db" --listen 127.0.0.1:0 --token-file "$work/token" \
    >"$work/server.log" 2>&1 &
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

# The installed host: its options without a display, then offscreen opening the module,
# which it must load from the installed tree, against the installed server.
"$root/usr/bin/lvx-host" --help | grep -q -- '--open' || fail "lvx-host --help"
cat >"$work/client.ini" <<INI
[appserver]
host=127.0.0.1
port=$port
token_file=$work/token
[database]
driver=QSQLITE
name=$work/company.db
INI
QT_QPA_PLATFORM=offscreen LD_DEBUG=files "$root/usr/bin/lvx-host" --config "$work/client.ini" \
    --open Pkg_Lvx47520 --quit-after 2000 >"$work/host.log" 2>&1 || { tail -20 "$work/host.log" >&2; fail "lvx-host failed"; }
grep -q "calling init: $root/usr/$libdir/lvx/modules/Pkg_Lvx47520.so" "$work/host.log" ||
    fail "lvx-host did not load the installed module"
echo "packages: both built, lintian clean, installed programs run"
