#!/usr/bin/env bash
# Builds the libFuzzer targets of the page and feed parsers with clang under AddressSanitizer and runs
# each for a while (default 300 s; `scripts/fuzz.sh 60` for a minute). Not part of `make test`: it needs
# clang-14 and libclang-rt-14-dev, which are installed here when missing.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-300}"
out="$root/build/fuzz"
mkdir -p "$out"

need=()
for p in clang-14 libclang-rt-14-dev libmodest-dev libicu-dev nlohmann-json3-dev; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need+=("$p")
done
if ((${#need[@]})); then
    sudo_cmd=()
    [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${need[@]}"
fi

# libstdc++ 12 only offers std::expected when the compiler reports C++20 concepts in full, which clang 14
# supports for this header but does not announce; the macro says so.
flags=(-std=c++2b -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -I"$root/src"
    -Wno-builtin-macro-redefined -U__cpp_concepts -D__cpp_concepts=202002L)
core=("$root/src/core/utf8.cpp" "$root/src/core/unicode.cpp")
pages=("$root/src/knowledge/html_document.cpp" "$root/src/knowledge/web_search_pages.cpp")

clang++-14 "${flags[@]}" "$root/fuzz/result_pages_fuzz.cpp" "${pages[@]}" "${core[@]}" -lmodest -licuuc \
    -o "$out/result_pages_fuzz"
clang++-14 "${flags[@]}" "$root/fuzz/feed_fuzz.cpp" "$root/src/knowledge/youtube_feed.cpp" "${core[@]}" -licuuc \
    -o "$out/feed_fuzz"

run() {
    local name="$1" seeds="$2" dict="$3"
    local corpus="$out/corpus-$name"
    mkdir -p "$corpus"
    cp "$root"/tests/knowledge/fixtures/$seeds "$corpus/" 2>/dev/null || true
    echo "== $name for ${seconds}s"
    (cd "$out" && "./$name" "$corpus" -dict="$root/fuzz/dict/$dict" -max_total_time="$seconds" -max_len=262144 \
        -rss_limit_mb=2048 -print_final_stats=1 2>&1 | grep -E "^(stat::|#[0-9]+ +DONE|==[0-9]+==ERROR|SUMMARY)" || true)
}
run result_pages_fuzz "*.html" html.dict
run feed_fuzz "*.xml" feed.dict
