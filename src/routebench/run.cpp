/*
 * Takes the benchmark from its arguments to the exit status: it loads the prompt set, evaluates
 * the prompts one after another with a JSON row for each, writes the summary file and prints the
 * closing reports. A usage mistake or a missing prompt file returns 1 before the output directory
 * is touched; later failures end in core::fatal. The summary goes to disk before the last buffered
 * rows are flushed, and the reports are printed only after both steps succeeded.
 */
#include "routebench/run.hpp"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "core/fatal.hpp"
#include "core/json.hpp"
#include "routebench/evaluation.hpp"
#include "routebench/prompt_set.hpp"
#include "routebench/report.hpp"
#include "routebench/summary.hpp"

namespace tarvik::routebench {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kResultsBufferBytes = 8 * 1024;

std::uint64_t unix_seconds() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
}

// Meaningful only directly after the failed operation, because other library calls may overwrite
// errno.
std::string errno_text() {
    return std::strerror(errno);
}

// Rows go through a fixed 8 KiB buffer that is flushed once, after the summary is on disk. A stream opened
// from the path itself, so that a Windows path outside the ANSI code page opens too.
class ResultsFile {
  public:
    explicit ResultsFile(const fs::path& path) {
        // The buffer is only taken before the file is opened.
        file_.rdbuf()->pubsetbuf(buffer_.get(), kResultsBufferBytes);
        // Binary mode keeps the line ends as a single '\n' on Windows too, and trunc drops what a
        // file of the same name held.
        file_.open(path, std::ios::binary | std::ios::trunc);
        if (!file_.is_open()) {
            core::fatal("create results", path.string() + ": " + errno_text());
        }
    }

    void write_row(const core::Json& row) {
        std::string line;
        try {
            // The row is serialized completely before the first byte is written, so a JSON
            // exception leaves no half line in the file.
            line = core::dump_compact(row);
        } catch (const core::Json::exception& error) {
            core::fatal("serialize row", error.what());
        }
        line += '\n';
        if (!file_.write(line.data(), static_cast<std::streamsize>(line.size()))) {
            core::fatal("write row", errno_text());
        }
    }

    void flush() {
        if (!file_.flush()) {
            core::fatal("flush results", errno_text());
        }
    }

  private:
    // Must stay declared before the stream: members are destroyed in reverse order, so the stream
    // closes and writes out its remaining bytes while the buffer still exists.
    std::unique_ptr<char[]> buffer_ = std::make_unique<char[]>(kResultsBufferBytes);
    std::ofstream file_;
};

void write_summary(const fs::path& path, const core::Json& summary) {
    std::string text;
    try {
        text = core::dump_pretty(summary);
    } catch (const core::Json::exception& error) {
        core::fatal("serialize summary", error.what());
    }
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    // Closing comes before the check because the text may still sit in the stream's buffer; an
    // error while it is written out shows in the stream state only afterwards.
    file.close();
    if (!file) {
        core::fatal("write summary", path.string() + ": " + errno_text());
    }
}

}  // namespace

int run(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
    // The first element is the program name, so the two required operands make three.
    if (args.size() < 3) {
        err << "Usage: " << (args.empty() ? "routebench" : args[0])
            << " <prompts.jsonl> <output_dir> [engine_mode]\n"
            << "  engine_mode: baseline | v3-off | v3-on (default v3-on)\n";
        return 1;
    }
    const fs::path prompts_path = args[1];
    const fs::path output_dir = args[2];
    const EngineMode mode = engine_mode(args.size() > 3 ? args[3] : "v3-on");

    std::error_code ec;
    // This overload does not throw. An error during the lookup also yields false and is reported
    // as not found.
    if (!fs::exists(prompts_path, ec)) {
        err << "prompts.jsonl not found: " << args[1] << "\n";
        return 1;
    }
    // The return value is no use here, since it is false for a directory that already exists; only
    // the error code tells failure.
    fs::create_directories(output_dir, ec);
    if (ec) {
        core::fatal("create output dir", output_dir.string() + ": " + ec.message());
    }

    auto prompts = load_prompt_set(prompts_path);
    if (!prompts) {
        core::fatal(prompts.error().step, prompts.error().error);
    }
    err << "[Z58] loaded " << prompts->size() << " prompts from " << args[1] << " (engine_mode=" << mode.name
        << ", threshold=" << mode.threshold << ", enabled=" << (mode.enabled ? "true" : "false") << ")\n";

    // Taken once so that both file names share it: mode v3-on at second 100 gives
    // z58-results-v3-on-100.jsonl and z58-summary-v3-on-100.json.
    const std::string secs = std::to_string(unix_seconds());
    const fs::path results_path = output_dir / ("z58-results-" + mode.name + "-" + secs + ".jsonl");
    const fs::path summary_path = output_dir / ("z58-summary-" + mode.name + "-" + secs + ".json");
    ResultsFile results(results_path);

    Summary summary;
    // The steady clock is not moved by changes to the system time. The measured span covers
    // evaluating, counting and writing the rows, but not loading the prompts.
    const auto wall_start = std::chrono::steady_clock::now();
    for (const Prompt& prompt : *prompts) {
        const Evaluation evaluation = evaluate(prompt, mode);
        summary.add(prompt, evaluation);
        results.write_row(row_json(prompt, evaluation));
    }
    const auto wall_time_ms = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - wall_start)
            .count());

    const RunFigures figures{results_path.string(), summary_path.string(),
                             percentile(summary.latencies_us, 0.5), percentile(summary.latencies_us, 0.95),
                             wall_time_ms};
    write_summary(summary_path, summary_json(summary, mode, unix_seconds(), wall_time_ms));
    results.flush();

    err << progress_report(summary, figures);
    out << table_report(summary, mode, figures);
    out.flush();
    err.flush();
    return 0;
}

}  // namespace tarvik::routebench
