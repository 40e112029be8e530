// The routing decision runs before every chat request, so its cost is compared with the tree-sitter parses
// it cannot avoid: for prompts with code the decision may cost at most 1.2x those parses.
#include <benchmark/benchmark.h>

#include <string>

#include "engine/code_probe.hpp"
#include "engine/routing_decision.hpp"

namespace {

using tarvik::engine::compute_signals;
using tarvik::engine::decide;
using tarvik::engine::DecisionInputs;

// About 200 bytes of Russian and English prose with no parse-gate entry.
const std::string kProse =
    "Привет! Подскажи, пожалуйста, какая погода будет завтра в Москве и стоит ли брать зонт? "
    "Also, what's a good time to leave for the airport?";

std::string rust_block_40_lines() {
    std::string code =
        "#[derive(Debug, Clone)]\npub struct Point {\n    x: f64,\n    y: f64,\n}\n\n"
        "impl Point {\n";
    for (int i = 0; i < 6; ++i) {
        const std::string n = std::to_string(i);
        code += "    pub fn scale_" + n +
                "(&self, k: f64) -> Point {\n        Point { x: self.x * k, y: self.y * k }\n    }\n\n";
    }
    code +=
        "}\n\nfn main() {\n    let p = Point { x: 1.0, y: 2.0 };\n    println!(\"{:?}\", "
        "p.scale_0(2.0));\n}\n";
    return code;
}

const std::string kRustCode = rust_block_40_lines();
const std::string kFencedRust = "Почему этот код не компилируется?\n```rust\n" + kRustCode + "```\n";

std::string mixed_3kb() {
    std::string text =
        "Сделай ревью этого модуля: there is a race when two requests arrive together, и логи показывают "
        "странные задержки. Here is the handler:\n```ts\n";
    std::string code;
    while (code.size() < 1800) {
        code += "export async function handle" + std::to_string(code.size()) +
                "(req: Request): Promise<Response> {\n  const body = await req.json();\n  return new "
                "Response(JSON.stringify(body));\n}\n";
    }
    text += code + "```\nИ ещё вопрос: стоит ли переписать это на Rust с tokio? ";
    while (text.size() < 3000) {
        text += "Опиши плюсы и минусы, consider latency and memory. ";
    }
    return text;
}

const std::string kMixed = mixed_3kb();
std::string mixed_code() {
    const auto start = kMixed.find("```ts\n") + 6;
    return kMixed.substr(start, kMixed.find("```", start) - start);
}
const std::string kMixedCode = mixed_code();

void bench_decide(benchmark::State& state, const std::string& text) {
    const DecisionInputs inputs{compute_signals(text, false, std::nullopt), "gemma3:4b", 5, true};
    for (auto _ : state) {
        benchmark::DoNotOptimize(decide(inputs));
    }
    state.SetBytesProcessed(
        static_cast<std::int64_t>(state.iterations() * static_cast<std::int64_t>(text.size())));
}

void BM_DecideProse(benchmark::State& state) {
    bench_decide(state, kProse);
}
void BM_DecideFencedRust(benchmark::State& state) {
    bench_decide(state, kFencedRust);
}
void BM_DecideMixed3KB(benchmark::State& state) {
    bench_decide(state, kMixed);
}

// The parses a decision needs at the least: whole text as Rust and TypeScript fail on the prose around the
// fence, then the fenced block confirms as Rust.
void BM_ParsesForFencedRust(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(tarvik::engine::parse_rust(kFencedRust));
        benchmark::DoNotOptimize(tarvik::engine::parse_typescript(kFencedRust));
        benchmark::DoNotOptimize(tarvik::engine::parse_rust("rust\n" + kRustCode));
    }
}

void BM_ParsesForMixed3KB(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(tarvik::engine::parse_rust(kMixed));
        benchmark::DoNotOptimize(tarvik::engine::parse_typescript(kMixed));
        benchmark::DoNotOptimize(tarvik::engine::parse_rust("ts\n" + kMixedCode));
        benchmark::DoNotOptimize(tarvik::engine::parse_typescript("ts\n" + kMixedCode));
    }
}

void BM_BareParseRust40Lines(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(tarvik::engine::parse_rust(kRustCode));
    }
}

// One fenced block of real code grown to the given size, as a pasted file arrives. Up to the probe's size
// limit the decision is the one it always was; past it the pieces too large to parse are refused, so the
// cost stops growing with the paste.
std::string fenced_code_of_size(std::size_t bytes) {
    std::string code = "Посмотри этот код:\n```rust\n";
    while (code.size() + kRustCode.size() + 4 < bytes) {
        code += kRustCode;
    }
    return code + "```\n";
}

// Text the grammars' error recovery is slowest on (a run of quotes, quadratic as TypeScript) behind a
// word that opens the parse gate: what the parse deadline is for.
std::string hostile_of_size(std::size_t bytes) {
    return "fn " + std::string(bytes - 3, '\'');
}

void BM_DecideFencedCodeBySize(benchmark::State& state) {
    bench_decide(state, fenced_code_of_size(static_cast<std::size_t>(state.range(0))));
}
void BM_DecideHostileBySize(benchmark::State& state) {
    bench_decide(state, hostile_of_size(static_cast<std::size_t>(state.range(0))));
}

void BM_ComputeSignalsProse(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(compute_signals(kProse, false, std::nullopt));
    }
}

}  // namespace

BENCHMARK(BM_DecideProse);
BENCHMARK(BM_DecideFencedRust);
BENCHMARK(BM_ParsesForFencedRust);
BENCHMARK(BM_DecideMixed3KB);
BENCHMARK(BM_ParsesForMixed3KB);
BENCHMARK(BM_BareParseRust40Lines);
BENCHMARK(BM_DecideFencedCodeBySize)
    ->Arg(3 << 10)
    ->Arg(20 << 10)
    ->Arg(100 << 10)
    ->Arg(2 << 20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecideHostileBySize)
    ->Arg(3 << 10)
    ->Arg(20 << 10)
    ->Arg(100 << 10)
    ->Arg(2 << 20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ComputeSignalsProse);

BENCHMARK_MAIN();
