#!/usr/bin/env bash
# Speed figures: Google Benchmark programs (medians of repeated runs) and routebench's own latency report.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

echo "== Routing decision against the tree-sitter parses it needs"
./build/bin/decide_bench --benchmark_repetitions=10 --benchmark_report_aggregates_only=true \
    --benchmark_display_aggregates_only=true

echo "== engine_decide on the event-loop thread (message, checks, answer) with 3, 20 and 100 KB prompts"
./build/bin/dispatch_bench

echo "== Web search: a cached answer, and the extraction of a 60 KB result page"
./build/bin/knowledge_bench --benchmark_repetitions=10 --benchmark_report_aggregates_only=true \
    --benchmark_display_aggregates_only=true

echo "== File and system tools: search over 200,000+ entries, a 100,000-entry folder, system_info"
./build/bin/files_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
    --benchmark_display_aggregates_only=true
echo "== search_files next to find and fd on the same tree"
bash bench/search_compare.sh

echo "== Programs: find_app over 500 programs with the cache read, a scan of 300 menu entries, the cached scan"
./build/bin/agent_bench --benchmark_repetitions=10 --benchmark_report_aggregates_only=true \
    --benchmark_display_aggregates_only=true

echo "== routebench on the bundled prompt set"
out="$(mktemp -d)"
./build/bin/routebench data/prompts.jsonl "$out" >/dev/null
rm -rf "$out"

echo "== Screen capture at 1080p and 4K, beside ImageMagick's import"
bash bench/capture.sh

echo "== The desktop panel beside a bare WebKitGTK window: start-up and memory at rest, warm and with a fresh home"
bash bench/startup.sh
FRESH=1 bash bench/startup.sh 3
echo "== Where the memory at rest goes: each process's mappings, the panel beside the bare window"
bash bench/memory_map.sh

echo "== Long use of the real window: 300 streamed answers in one chat, the chat opened again, 30 chats switched"
bash bench/long_use.sh soak
echo "== Where the memory of the first answers goes: the web process's anonymous memory by what holds it"
bash bench/long_use.sh rise
echo "== One answer of 10 MB in the real window"
bash bench/long_use.sh huge

echo "== The page while an answer streams, and while a 20 KB prompt is sent (chromium)"
npm --prefix web run --silent build
npm --prefix web run --silent bench:stream-busy
npm --prefix web run --silent bench:send-task
echo "== The 10 MB answer in chromium: its end on screen after the stream, the longest task"
npm --prefix web run --silent bench:huge

echo "== The real window while an answer streams: the page's thread and the web process"
bash bench/stream_window.sh
