/*
 * Keeps the engine's settings in one JSON file inside the application data folder. Loading
 * resolves the path, reads, parses and clamps; storing resolves the path, clamps, serializes and
 * replaces the file. No copy is cached, so every load reads the disk again, and both directions
 * create the folder if needed.
 */
#include "engine/engine_settings.hpp"

#include <limits>
#include <ostream>
#include <system_error>

#include "engine/routing_decision.hpp"
#include "platform/state_file.hpp"

namespace tarvik::engine {

namespace {

// Applied after parsing, since parse_settings accepts any 32-bit threshold: a file edited to 50
// loads as 20.
EngineSettings clamped(EngineSettings settings) {
    settings.threshold = normalise_threshold(settings.threshold);
    return settings;
}

// Rejects numbers that would change when narrowed to Int. Int must not be uint64_t, whose maximum
// does not fit the signed comparison below.
template <typename Int>
std::expected<Int, std::string> integer_field(const core::Json& value, const char* key) {
    if (!value.is_number_integer()) {
        return std::unexpected(std::string("\"") + key + "\" must be an integer");
    }
    // Unsigned values are compared as unsigned, so huge ones cannot turn negative first:
    // 3000000000 is refused for int32_t. Negative values take the signed path, where -1 is refused
    // for uint32_t because its minimum is 0.
    if (value.is_number_unsigned()) {
        const auto v = value.get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) {
            return std::unexpected(std::string("\"") + key + "\" is out of range");
        }
        return static_cast<Int>(v);
    }
    const auto v = value.get<std::int64_t>();
    if (v < static_cast<std::int64_t>(std::numeric_limits<Int>::min()) ||
        v > static_cast<std::int64_t>(std::numeric_limits<Int>::max())) {
        return std::unexpected(std::string("\"") + key + "\" is out of range");
    }
    return static_cast<Int>(v);
}

}  // namespace

std::expected<std::filesystem::path, std::string> settings_path(const DataDirResult& data_dir) {
    if (!data_dir) {
        return std::unexpected("app_data_dir: " + data_dir.error());
    }
    // The error_code overload reports failure without throwing; a folder that already exists is
    // not an error.
    std::error_code ec;
    std::filesystem::create_directories(*data_dir, ec);
    if (ec) {
        return std::unexpected("create_dir_all(" + data_dir->string() + "): " + ec.message());
    }
    return *data_dir / kSettingsFileName;
}

core::Json to_json(const EngineSettings& settings) {
    core::Json json;
    json["enabled"] = settings.enabled;
    json["threshold"] = settings.threshold;
    json["schema_version"] = settings.schema_version;
    return json;
}

std::string serialize_settings(const EngineSettings& settings) {
    return core::dump_pretty(to_json(settings));
}

std::expected<EngineSettings, std::string> parse_settings(std::string_view text) {
    auto json = core::parse_json_strict(text);
    if (!json) {
        return std::unexpected(json.error());
    }
    if (!json->is_object()) {
        return std::unexpected("settings must be a JSON object");
    }
    // Checking presence first gives a missing key its own message and keeps the lookups below from
    // inserting a null.
    for (const char* key : {"enabled", "threshold", "schema_version"}) {
        if (!json->contains(key)) {
            return std::unexpected(std::string("missing field \"") + key + "\"");
        }
    }
    const core::Json& enabled = (*json)["enabled"];
    if (!enabled.is_boolean()) {
        return std::unexpected("\"enabled\" must be a boolean");
    }
    auto threshold = integer_field<std::int32_t>((*json)["threshold"], "threshold");
    if (!threshold) {
        return std::unexpected(threshold.error());
    }
    auto schema_version = integer_field<std::uint32_t>((*json)["schema_version"], "schema_version");
    if (!schema_version) {
        return std::unexpected(schema_version.error());
    }
    // The schema version is kept as read; no particular number is required.
    return EngineSettings{enabled.get<bool>(), *threshold, *schema_version};
}

// An unreadable file is an error, whereas missing or malformed content falls back to defaults. The
// file itself is left as it was in each case.
std::expected<EngineSettings, std::string> load_settings(const DataDirResult& data_dir,
                                                         std::ostream& diagnostics) {
    auto path = settings_path(data_dir);
    if (!path) {
        return std::unexpected(path.error());
    }
    auto read = platform::read_state_file(*path);
    if (!read) {
        return std::unexpected(read.error());
    }
    if (read->missing) {
        return EngineSettings{};
    }
    auto parsed = parse_settings(read->text);
    if (!parsed) {
        diagnostics << "engine_get_settings: failed to parse " << path->string() << ": " << parsed.error()
                    << "; using defaults\n";
        return EngineSettings{};
    }
    return clamped(*parsed);
}

EngineSettings load_settings_or_defaults(const DataDirResult& data_dir) {
    std::ostream discard(nullptr);  // a stream without a buffer drops what is written to it
    return load_settings(data_dir, discard).value_or(EngineSettings{});
}

// The returned record may differ from the arguments, because the threshold is clamped first:
// asking for 100 stores and returns 20.
std::expected<EngineSettings, std::string> store_settings(const DataDirResult& data_dir, bool enabled,
                                                          std::int64_t threshold) {
    auto path = settings_path(data_dir);
    if (!path) {
        return std::unexpected(path.error());
    }
    // Clamping takes the 64-bit value, so an oversized number is limited before it is narrowed to
    // 32 bits.
    const EngineSettings settings{enabled, normalise_threshold(threshold), 1};
    auto written = platform::replace_file(*path, serialize_settings(settings));
    if (!written) {
        return std::unexpected(written.error());
    }
    return settings;
}

}  // namespace tarvik::engine
