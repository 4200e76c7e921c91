#!/usr/bin/env bash
# Usage: host_environment_test.sh SOURCE_DIR LVX_HOST
set -euo pipefail
source_dir=$1
host=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
}

# in_environment VARIABLE=VALUE... -- COMMAND: COMMAND after host_environment, in a shell that
# has only the variables given of the locale's and the runtime folder's.
in_environment() {
    local settings=()
    while [ "$1" != -- ]; do
        settings+=("$1")
        shift
    done
    shift
    env -u LANG -u LANGUAGE -u LC_ALL -u LC_NUMERIC -u LC_TIME -u LC_MESSAGES -u XDG_RUNTIME_DIR \
        "${settings[@]}" bash -c '. "$1/scripts/host-environment.sh"; host_environment; shift; eval "$1"' \
        sh "$source_dir" "$*"
}

# The locale the host gets: Brazilian Portuguese unless the user's names a language in one
# of the host's categories (numbers, dates, messages) as the C library picks them.
while read -r name expected settings; do
    # shellcheck disable=SC2086 # the settings are words
    got=$(in_environment $settings -- 'echo "${LC_ALL:-user}"; rm -rf "$host_runtime_dir"')
    [ "$got" = "$expected" ] || fail "locale, $name ($settings): LC_ALL ${got}, not $expected"
done <<'CASES'
Unset               pt_BR.UTF-8
DeveloperDefault    pt_BR.UTF-8 LANG=C.UTF-8
CAndPosix           pt_BR.UTF-8 LANG=POSIX LC_ALL=C
OnlyTheCharacters   pt_BR.UTF-8 LANG=C.UTF-8 LC_CTYPE=en_US.UTF-8
UserLanguage        user        LANG=en_US.UTF-8
OneCategoryNamesIt  user        LANG=C.UTF-8 LC_NUMERIC=de_DE.UTF-8
AllOverridesLang    pt_BR.UTF-8 LANG=de_DE.UTF-8 LC_ALL=C.UTF-8
UserEverywhere      pt_PT.UTF-8 LC_ALL=pt_PT.UTF-8
CASES

# The runtime folder: the user's own when Qt takes it, else a private one, mode 0700.
mkdir -m 0700 "$work/mine"
mkdir -m 0755 "$work/open"
while read -r name expected runtime; do
    # shellcheck disable=SC2016 # expanded in the inner shell
    got=$(in_environment ${runtime:+XDG_RUNTIME_DIR=$runtime} -- \
        'stat -c "%a %U" "$XDG_RUNTIME_DIR"; echo "${host_runtime_dir:-kept}"; [ -z "$host_runtime_dir" ] || rm -r "$host_runtime_dir"')
    mode=$(head -n 1 <<<"$got")
    made=$(tail -n 1 <<<"$got")
    [ "$mode" = "700 $(id -un)" ] || fail "runtime folder, $name: $mode"
    if [ "$expected" = kept ]; then
        [ "$made" = kept ] || fail "runtime folder, $name: the user's was replaced by $made"
    else
        [ "$made" != kept ] || fail "runtime folder, $name: none was made"
    fi
done <<CASES
Unset      made
Usable     kept $work/mine
NotPrivate made $work/open
Missing    made $work/gone
CASES

# The host run so says nothing about its runtime folder.
in_environment HOME="$work" LANG=C.UTF-8 HOST_PROGRAM="$host" -- \
    '"$HOST_PROGRAM" --quit-after 200; status=$?; rm -rf "$host_runtime_dir"; exit $status' \
    >"$work/host.log" 2>&1 || fail "lvx-host did not run: $(cat "$work/host.log")"
if grep -i runtime "$work/host.log"; then
    fail "lvx-host spoke of its runtime folder"
fi
[ "$failures" -eq 0 ] || exit 1
echo "run: the host's locale and runtime folder as ./run gives them"
