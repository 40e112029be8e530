#!/usr/bin/env bash
# The Windows installer under Wine, as a user without administrator rights runs it silently: the programs
# land in %LOCALAPPDATA%\Programs\Tarvik with a Start Menu shortcut and an Uninstall entry, the installed
# tarvik-invoke.exe answers, and the silent uninstaller removes all of it but the user's chats and
# settings, which go only when asked.
#   windows_installer_test.sh WINE_SH PREFIX INSTALLER
set -euo pipefail
wine_sh=$1 prefix=$2 installer=$3
run() { "$wine_sh" "$prefix" "$@"; }
fail() { echo "installer test: $*" >&2; exit 1; }
unix_path() { run winepath -u "$(run wine cmd /c echo "%$1%" | tr -d '\r')" 2>/dev/null; }
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tarvik'

local_app_data="$(unix_path LOCALAPPDATA)" app_data="$(unix_path APPDATA)"
install_dir="$local_app_data/Programs/Tarvik"
shortcut="$app_data/Microsoft/Windows/Start Menu/Programs/Tarvik.lnk"
data_dirs=("$app_data/app.tarvik.local" "$local_app_data/app.tarvik.local")

install() {
    rm -rf "${data_dirs[@]}"
    run wine "$installer" /S || fail "the silent install failed"
    for name in tarvik-invoke.exe uninstall.exe tarvik.ico; do
        [ -f "$install_dir/$name" ] || fail "$name is not in $install_dir"
    done
    [ -f "$shortcut" ] || fail "no Start Menu shortcut"
    mkdir -p "${data_dirs[@]}" && echo '{}' >"${data_dirs[0]}/chats.json"
}

# The uninstaller copies itself to the temp folder, starts the copy with "_?=" naming the install folder
# and returns; the copy removes the folder first and the shortcut, the Uninstall entry and the data after it.
uninstaller_copy_running() {
    local environ
    for environ in $(grep -lzxF "WINEPREFIX=$prefix" /proc/[0-9]*/environ 2>/dev/null); do
        [[ "$(tr '\0' ' ' 2>/dev/null <"${environ%/environ}/cmdline")" == *'~nsu'*'_?='* ]] && return 0
    done
    return 1
}

# Only the copy removes the folder, so once it is gone the copy has been seen to start and is waited for.
uninstall() {
    run wine "$install_dir/uninstall.exe" /S "$@" || fail "the silent uninstall failed"
    for _ in $(seq 150); do
        [ -e "$install_dir" ] || uninstaller_copy_running || break
        sleep 0.2
    done
    ! uninstaller_copy_running || fail "the uninstaller was still running after 30 s"
    [ ! -e "$install_dir" ] || fail "the uninstaller left $install_dir"
    [ ! -e "$shortcut" ] || fail "the uninstaller left the shortcut"
    ! run wine reg query "$uninstall_key" >/dev/null 2>&1 || fail "the uninstaller left its Uninstall entry"
}

install
entry="$(run wine reg query "$uninstall_key" | tr -d '\r')"
for value in "DisplayName +REG_SZ +Tarvik" "DisplayVersion +REG_SZ +[0-9]+\.[0-9]+\.[0-9]+" \
    "DisplayIcon +REG_SZ +C:.*\\\\Tarvik\\\\tarvik.ico" "UninstallString +REG_SZ +\".*\\\\uninstall.exe\""; do
    grep -Eq "$value" <<<"$entry" || fail "the Uninstall entry lacks /$value/: $entry"
done
run wine "$install_dir/tarvik-invoke.exe" --schema | python3 -c 'import json, sys; assert len(json.load(sys.stdin)) > 20' ||
    fail "the installed tarvik-invoke.exe did not print its command table"
uninstall
[ -f "${data_dirs[0]}/chats.json" ] || fail "a plain uninstall removed the user's chats"

install
uninstall /REMOVEDATA
for dir in "${data_dirs[@]}"; do [ ! -e "$dir" ] || fail "/REMOVEDATA left $dir"; done
echo "installer test: installed, answered and uninstalled"
