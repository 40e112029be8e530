#!/usr/bin/env bash
# Full-screen capture to PNG at 1920x1080 and 3840x2160 on a private X server whose root window shows
# desktop-like content (a gradient with windows of text), beside ImageMagick's `import -window root`
# of the same screen. Targets: 60 ms and 200 ms for capture and encoding.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bench="$root/build/bin/capture_bench"
[ -x "$bench" ] || { cmake --preset release >/dev/null && cmake --build --preset release --target capture_bench; }

work="$(mktemp -d /tmp/tarvik-capture.XXXXXX)"
pids=()
stop_all() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    pids=()
}
trap 'stop_all; rm -rf "$work"' EXIT
for size in 1920x1080 3840x2160; do
    display=160
    while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
    export DISPLAY=":$display"
    Xvfb "$DISPLAY" -screen 0 "${size}x24" -nolisten tcp >/dev/null 2>&1 &
    pids+=($!)
    for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
    w=${size%x*}
    h=${size#*x}
    convert -size "$size" gradient:'#3a6ea5-#1a1b26' \
        -fill '#f4f4f4' -draw "rectangle $((w / 10)),$((h / 10)) $((w / 2)),$((h * 7 / 10))" \
        -fill '#20232a' -draw "rectangle $((w * 11 / 20)),$((h / 8)) $((w * 9 / 10)),$((h * 9 / 10))" \
        -fill black -pointsize $((h / 60)) -annotate +$((w / 9))+$((h / 7)) "$(seq -s ' ' 1 400 | fold -w 90)" \
        -fill '#d0d0d0' -annotate +$((w * 14 / 25))+$((h / 6)) "$(ls -l /usr/bin | head -60)" \
        "$work/desktop.png"
    display -window root "$work/desktop.png" &
    pids+=($!)
    sleep 1
    echo "== $size"
    "$bench" --benchmark_repetitions=7 --benchmark_report_aggregates_only=true \
        --benchmark_display_aggregates_only=true 2>&1 | grep -E 'median|Benchmark'
    times=()
    for _ in 1 2 3 4 5; do
        start=$(date +%s%N)
        import -window root "$work/import.png"
        times+=($((($(date +%s%N) - start) / 1000000)))
    done
    echo "import -window root (to a PNG file), median of 5: $(printf '%s\n' "${times[@]}" | sort -n | sed -n 3p) ms"
    stop_all
done
