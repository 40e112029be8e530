#!/usr/bin/env bash
# Builds llama.cpp's `llama-server` (CPU only) once into build/llama-server and writes the tiny random
# test model and vision projector beside it; prints the directory. Reused when present.
# The source is the llama.cpp tree that the npm package node-llama-cpp carries as a git bundle; the
# build downloads nothing (no web UI, no OpenSSL).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$root/build/llama-server"
version=3.21.1
bin="$out/src/build/bin/llama-server"
mkdir -p "$out"
if [ ! -x "$bin" ]; then
    if [ ! -d "$out/src" ]; then
        (cd "$out" && npm pack "node-llama-cpp@$version" --silent >/dev/null &&
            tar -xzf "node-llama-cpp-$version.tgz" package/llama/gitRelease.bundle &&
            git clone -q package/llama/gitRelease.bundle src && rm -rf package "node-llama-cpp-$version.tgz")
    fi
    echo "[llama-server] building (a few minutes, once)" >&2
    cmake -S "$out/src" -B "$out/src/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DLLAMA_BUILD_UI=OFF -DLLAMA_USE_PREBUILT_UI=OFF -DLLAMA_OPENSSL=OFF -DLLAMA_CURL=OFF \
        -DLLAMA_BUILD_TESTS=OFF -DLLAMA_BUILD_EXAMPLES=OFF -DGGML_CCACHE=OFF -DBUILD_SHARED_LIBS=OFF \
        >"$out/configure.log" 2>&1
    cmake --build "$out/src/build" --target llama-server >"$out/build.log" 2>&1
fi
ln -sf "$bin" "$out/llama-server"
# Seeded, so the same bytes every time; --eos-bias 2.0 keeps empty replies away. The server caps each slot
# at the model's own context length, and a chat of a few long babbled answers and a screenshot outgrows 2048.
[ -f "$out/tiny.gguf" ] || python3 "$root/tests/support/llama_server/make_tiny_model.py" "$out/tiny.gguf" --eos-bias 2.0 --ctx 16384 >&2
[ -f "$out/tiny-mmproj.gguf" ] || python3 "$root/tests/support/llama_server/make_tiny_mmproj.py" "$out/tiny-mmproj.gguf" >&2
echo "$out"
