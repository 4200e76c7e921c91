#!/usr/bin/env bash
# Installs the Debian packages the project needs; does nothing when all are there.
# Usage: scripts/install-deps.sh [--test] [--package] [--postgres]   (--test adds what only the
# test suite needs, --package what scripts/package.sh needs besides the build, --postgres the
# database server that `./run --postgres` starts)
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config scdoc
  qt6-base-dev libqt6sql6-sqlite libqt6sql6-psql libqt6svg6 libqt6printsupport6
  qt6-translations-l10n
  libcpp-httplib-dev libboost-dev libssl-dev nlohmann-json3-dev libsimdjson-dev libsqlite3-dev
  libpq-dev
  libxlsxwriter-dev libicu-dev
  libgtest-dev libgmock-dev
  locales-all
  xvfb openbox x11-apps xdotool imagemagick dbus-x11
)
# patroni and etcd-server are for ./test --cluster, which starts members of its own; where
# systemd runs, installing etcd-server also starts the system's etcd on 127.0.0.1:2379.
test_packages=(
  at-spi2-core python3-pyatspi python3-gi gir1.2-atspi-2.0
  postgresql clang-format poppler-utils unzip
  curl python3 haproxy pgbouncer patroni etcd-server
  clang libclang-rt-14-dev
)
package_packages=(lintian dpkg-dev)
for arg in "$@"; do
  case "$arg" in
    --test) packages+=("${test_packages[@]}" "${package_packages[@]}") ;;
    --package) packages+=("${package_packages[@]}") ;;
    --postgres) packages+=(postgresql) ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
