/*
 * Reads CSV text line by line into programs, skipping the header and any line without both a name
 * and a source.
 */
#include "platform/windows/package_list.hpp"

#include <string>

namespace tarvik::platform {
namespace {

std::vector<std::string> csv_fields(std::string_view line) {
    // Starts with one field, so an empty line yields a single empty field and fails the size test
    // in parse_package_list.
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (char c : line) {
        if (c == '"') {
            // For example, "a,b","c" gives the two fields a,b and c.
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

}  // namespace

std::vector<InstalledProgram> parse_package_list(std::string_view csv) {
    std::vector<InstalledProgram> programs;
    bool header = true;
    while (!csv.empty()) {
        const std::size_t end = csv.find('\n');
        std::string_view line = csv.substr(0, end);
        // A last line without a newline takes all that is left, which ends the loop.
        csv.remove_prefix(end == std::string_view::npos ? csv.size() : end + 1);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        if (header) {
            header = false;
            continue;
        }
        auto fields = csv_fields(line);
        if (fields.size() >= 2 && !fields[0].empty() && !fields[1].empty()) {
            programs.push_back({std::move(fields[0]), std::move(fields[1]), ""});
        }
    }
    return programs;
}

}  // namespace tarvik::platform
