# Sourced by ./run: the environment lvx-host runs in.
#
# host_environment
#   The user's locale when it names a language; else Brazilian Portuguese, the product's own,
#   exported in LC_ALL. No locale at all and the C locale count alike: C.UTF-8 is many a
#   developer's default, and names no language. The host's categories are the numbers, the
#   dates and the messages, each as the C library picks it: LC_ALL, else the category's own
#   variable, else LANG.
#   And a runtime folder (XDG_RUNTIME_DIR) when there is none that Qt accepts (a folder of
#   the user's, mode 0700): a private one, made here and named in host_runtime_dir, for the
#   caller to remove when the host is gone.
host_environment() {
    local category value user_locale=false
    for category in LC_NUMERIC LC_TIME LC_MESSAGES; do
        value=${LC_ALL:-${!category:-${LANG:-}}}
        case "$value" in
            "" | C | C.* | POSIX) ;;
            *) user_locale=true ;;
        esac
    done
    $user_locale || export LC_ALL=pt_BR.UTF-8

    host_runtime_dir=""
    local runtime=${XDG_RUNTIME_DIR:-}
    if [ -z "$runtime" ] || [ ! -d "$runtime" ] || [ ! -O "$runtime" ] ||
        [ "$(stat -c %a "$runtime")" != 700 ]; then
        host_runtime_dir=$(mktemp -d "${TMPDIR:-/tmp}/lvx-runtime.XXXXXX")
        export XDG_RUNTIME_DIR=$host_runtime_dir
    fi
}
