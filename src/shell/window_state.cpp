/*
 * Stores the panel's position as a small JSON file and reads back its top edge. Saving writes both
 * coordinates; loading requires both to be valid but returns only y, and falls back to 0.
 */
#include "shell/window_state.hpp"

#include <limits>
#include <system_error>

#include "core/json.hpp"
#include "platform/state_file.hpp"

namespace tarvik::shell {

std::int32_t saved_top_edge(std::string_view file_text) {
    const auto read = core::parse_json_lenient(file_text);
    if (!read || !read->is_object()) {
        return 0;
    }
    const core::Json& parsed = *read;
    auto fits_i64 = [&](const char* key) {
        auto found = parsed.find(key);
        if (found == parsed.end()) {
            return false;
        }
        // Checked apart because an unsigned value can be an integer and still exceed the signed
        // range: 9223372036854775808 is refused here.
        if (found->is_number_unsigned()) {
            return found->get<std::uint64_t>() <=
                   static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
        }
        return found->is_number_integer();
    };
    if (!fits_i64("x") || !fits_i64("y")) {
        return 0;
    }
    const auto y = parsed["y"].get<std::int64_t>();
    // Drops the high bits instead of clamping: 4294967396 (2^32 + 100) becomes 100, and -1 stays
    // -1.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(y)));
}

std::string window_state_text(std::int32_t x, std::int32_t y) {
    core::Json state = core::Json::object();
    state["x"] = x;
    state["y"] = y;
    return core::dump_compact(state);
}

std::int32_t load_saved_top_edge(const std::filesystem::path& data_dir) {
    auto read = platform::read_state_file(data_dir / kWindowStateFile);
    if (!read) {
        return 0;
    }
    return saved_top_edge(read->text);
}

void save_window_position(const std::expected<std::filesystem::path, std::string>& data_dir, std::int32_t x,
                          std::int32_t y) {
    if (!data_dir) {
        return;
    }
    std::error_code error;
    // The error_code overload reports a file system failure through `error` instead of throwing.
    std::filesystem::create_directories(*data_dir, error);
    if (error) {
        return;
    }
    (void)platform::replace_file(*data_dir / kWindowStateFile, window_state_text(x, y));
}

}  // namespace tarvik::shell
