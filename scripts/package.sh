#!/usr/bin/env bash
# Builds what the two Debian packages hold, lvx-host (the client) and lvx-appserver (the
# server), packages them and checks them with lintian: any error or warning fails, but for
# the one every first release has (a changelog that closes no bug report).
# Usage: scripts/package.sh [--no-build] [--output DIR]
#   --no-build   package the build that is there (BUILD_DIR, default build/)
#   --output     where the .deb files go (default <build>/packages)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
output=""
do_build=1
while [ $# -gt 0 ]; do
    case "$1" in
        --no-build) do_build=0 ;;
        --output) output=$2; shift ;;
        *) echo "usage: $0 [--no-build] [--output DIR]" >&2; exit 2 ;;
    esac
    shift
done
output=${output:-$build/packages}

if [ "$do_build" = 1 ]; then
    "$root/scripts/install-deps.sh" --package
    "$root/scripts/build.sh" lvx-package-contents
fi
mkdir -p "$output"
rm -f "$output"/lvx-host_*.deb "$output"/lvx-appserver_*.deb
# A work folder of its own, so that packaging runs beside each other share nothing.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cpack --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; exit 1; }
mv "$work"/*.deb "$output"/

status=0
for deb in "$output"/lvx-host_*.deb "$output"/lvx-appserver_*.deb; do
    echo "$deb"
    # lintian only reads the package; as root it needs to be told that this is meant.
    lintian --allow-root --fail-on error,warning --suppress-tags initial-upload-closes-no-bugs \
        "$deb" || status=1
done
exit $status
