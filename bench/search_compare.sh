#!/usr/bin/env bash
# search_files next to find and fd on one generated tree, warm cache, each a separate process writing
# to /dev/null, median of several runs. Run after a release build (make bench).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
runs="${RUNS:-7}"
tree="$(mktemp -d)/tree"
trap 'rm -rf "$(dirname "$tree")"' EXIT
"$root/build/bin/files_bench" --make-tree "$tree"
fd_bin="$(command -v fdfind || command -v fd)"
invoke="$root/build/bin/tarvik-invoke"

# Median wall time of a command in milliseconds.
median_ms() {
    local times=()
    for _ in $(seq "$runs"); do
        local start end
        start=$(date +%s%N)
        "$@" >/dev/null 2>&1 || true
        end=$(date +%s%N)
        times+=($(((end - start) / 1000000)))
    done
    printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p"
}

find "$tree" >/dev/null  # warm the cache
printf '%-44s %8s\n' "command" "median ms"
for q in zzqx report; do
    printf '%-44s %8s\n' "search_files '$q' (maxResults 500)" \
        "$(median_ms "$invoke" search_files "{\"root\":\"$tree\",\"query\":\"$q\",\"maxResults\":500}")"
    printf '%-44s %8s\n' "find -iname '*$q*'" "$(median_ms find "$tree" -iname "*$q*")"
    printf '%-44s %8s\n' "fd -HI $q" "$(median_ms "$fd_bin" -HI "$q" "$tree")"
    printf '%-44s %8s\n' "fd -HI --max-results 500 $q" "$(median_ms "$fd_bin" -HI --max-results 500 "$q" "$tree")"
    printf '%-44s %8s\n' "fd -HI -E node_modules -E .git $q" "$(median_ms "$fd_bin" -HI -E node_modules -E .git "$q" "$tree")"
done
echo "hits of 'report': find $(find "$tree" -iname '*report*' | wc -l), fd $("$fd_bin" -HI report "$tree" | wc -l)"
