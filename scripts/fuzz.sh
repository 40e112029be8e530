#!/usr/bin/env bash
# Builds the libFuzzer targets with clang under AddressSanitizer and UndefinedBehaviorSanitizer (the fuzz
# preset) and runs each for a while (default 300 s; `scripts/fuzz.sh 60` for a minute; a second argument
# runs only the targets whose names it names, e.g. `scripts/fuzz.sh 60 code_probe_fuzz`). Not part of
# `make test`: it needs clang-16 and libclang-rt-16-dev, which are installed here when missing.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-300}"
only="${2:-}"
cd "$root"
bash scripts/deps.sh

need=()
for p in clang-16 libclang-rt-16-dev; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need+=("$p")
done
if ((${#need[@]})); then
    sudo_cmd=()
    [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${need[@]}"
fi

# The fuzz preset defines __cpp_concepts as C++20's value: libstdc++ 12 offers std::expected only when the
# compiler announces full concepts, which clang 16 supports for this header but does not announce.
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
out="$root/build/fuzz"

# name, seed files, dictionary, longest input: the code probe's inputs reach past its size limit.
run() {
    local name="$1" seeds="$2" dict="$3" max_len="$4"
    [ -z "$only" ] || [[ " $only " == *" $name "* ]] || return 0
    local corpus="$out/corpus-$name"
    mkdir -p "$corpus"
    for seed in $seeds; do cp "$seed" "$corpus/" 2>/dev/null || true; done
    echo "== $name for ${seconds}s"
    (cd "$out" && "./bin/$name" "$corpus" -dict="$root/fuzz/dict/$dict" -max_total_time="$seconds" \
        -max_len="$max_len" -timeout=30 -rss_limit_mb=4096 -print_final_stats=1 2>&1 |
        grep -E "^(stat::number_of_executed_units|stat::peak_rss|#[0-9]+ +DONE|==[0-9]+==ERROR|SUMMARY|artifact_prefix|Test unit written)" || true)
}
run result_pages_fuzz "$root/tests/knowledge/fixtures/*.html" html.dict 262144
run feed_fuzz "$root/tests/knowledge/fixtures/*.xml" feed.dict 262144
run code_probe_fuzz "$root/fuzz/seeds/code/*" code.dict 70000
run commands_fuzz "$root/fuzz/seeds/commands/*" commands.dict 65536
