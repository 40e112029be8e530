/*
 * Builds one list of installed games from Steam's text files and the GOG installs the platform
 * layer reports. list_games picks a Steam root, steam_libraries expands it into library folders,
 * and read_library turns each manifest there into a GameInfo. The text files are taken apart line
 * by line at their quotation marks, without a full parser for the nested format. Files that cannot
 * be read or lack a needed field are skipped, so the caller sees a shorter list and no error.
 */
#include "agent/games.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <system_error>

#include "core/files.hpp"
#include "core/unicode.hpp"
#include "platform/games.hpp"

namespace tarvik::agent {
namespace {

namespace fs = std::filesystem;

// A path that cannot be examined counts as no directory; the error_code overload keeps that
// failure from throwing.
bool is_dir(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

// The views point into text, which must outlive them. Text ending in a newline yields a last empty
// line, and empty text yields one empty line; the callers pass over these because they hold no
// quotes.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        lines.push_back(core::trim_white_space(text.substr(start, end - start)));
        start = end + 1;
    }
    return lines;
}

// Turns each pair of backslashes into one and leaves a lone backslash as it is, so D:\\Games in
// the file becomes D:\Games.
std::string unescape_backslashes(std::string_view value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        out.push_back(value[i]);
        if (value[i] == '\\' && i + 1 < value.size() && value[i + 1] == '\\') {
            ++i;
        }
    }
    return out;
}

// The root's steamapps first, then every library libraryfolders.vdf names. The root is usually named
// there too, and ~/.steam/steam is a link to the same folder, so libraries are compared by their real
// path and each is read once.
std::vector<fs::path> steam_libraries(const fs::path& root) {
    std::vector<fs::path> libraries{root / "steamapps"};
    std::set<fs::path> seen;
    std::error_code ec;
    seen.insert(fs::weakly_canonical(libraries.front(), ec));
    auto read = core::read_whole_file(root / "steamapps" / "libraryfolders.vdf");
    if (!read || read->missing) {
        return libraries;
    }
    for (auto line : lines_of(read->text)) {
        if (!line.starts_with("\"path\"")) {
            continue;
        }
        // The key with its quotes fills indices 0 to 5, so a search from 6 finds the quote that
        // opens the value.
        std::size_t third = line.find('"', 6);
        if (third == std::string_view::npos) {
            continue;
        }
        const std::size_t closing = line.find('"', third + 1);
        if (closing == std::string_view::npos) {
            continue;
        }
        const fs::path library =
            core::path_from_utf8(unescape_backslashes(line.substr(third + 1, closing - third - 1))) /
            "steamapps";
        // A listed library whose folder is absent, for example on a drive that is not mounted, is
        // left out.
        if (!is_dir(library)) {
            continue;
        }
        std::error_code canonical_error;
        auto real = fs::weakly_canonical(library, canonical_error);
        // If the real path cannot be resolved, the path as written serves as the key, so the
        // library can still be read.
        if (seen.insert(canonical_error ? library : real).second) {
            libraries.push_back(library);
        }
    }
    return libraries;
}

// Splits each line at its quotes, which puts key and value at indices 1 and 3: "appid" "440" gives
// an empty piece, appid, the gap, 440 and an empty piece. Lines with fewer than four pieces, such
// as a brace or a block's name, add nothing. Nesting is not tracked, and a repeated key keeps its
// last value.
std::map<std::string, std::string> manifest_map(std::string_view text) {
    std::map<std::string, std::string> map;
    for (auto line : lines_of(text)) {
        std::vector<std::string_view> pieces;
        std::size_t start = 0;
        for (;;) {
            const std::size_t quote = line.find('"', start);
            // With no quote left, quote is npos, and the oversized count makes substr take the
            // rest of the line.
            pieces.push_back(line.substr(start, quote - start));
            if (quote == std::string_view::npos) {
                break;
            }
            start = quote + 1;
        }
        if (pieces.size() >= 4) {
            map[std::string(pieces[1])] = std::string(pieces[3]);
        }
    }
    return map;
}

void read_library(const fs::path& library, std::vector<GameInfo>& games) {
    std::vector<fs::path> manifests;
    std::error_code ec;
    fs::directory_iterator it(library, ec);
    // An error while opening or advancing ends the loop, and the manifests gathered so far are
    // still read.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::string extension = core::path_to_utf8(it->path().extension());
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
        if (extension == ".acf") {
            manifests.push_back(it->path());
        }
    }
    // readdir's order is the file system's hash order; by name the list is the same everywhere.
    std::sort(manifests.begin(), manifests.end());
    for (const auto& path : manifests) {
        auto read = core::read_whole_file(path);
        if (!read || read->missing) {
            continue;
        }
        const auto map = manifest_map(read->text);
        const auto appid = map.find("appid");
        const auto name = map.find("name");
        if (appid == map.end() || name == map.end()) {
            continue;
        }
        // Steam installs a game into steamapps/common/<installdir>.
        const auto installdir = map.find("installdir");
        const std::string install_path =
            installdir == map.end()
                ? std::string()
                : core::path_to_utf8(library / "common" / core::path_from_utf8(installdir->second));
        const auto played = map.find("LastPlayTime");
        games.push_back(
            {name->second, "steam", appid->second, install_path,
             last_played_ms(played == map.end() ? std::nullopt
                                                : std::optional<std::string_view>(played->second))});
    }
}

}  // namespace

core::Json to_json(const GameInfo& game) {
    return core::Json{{"name", game.name},
                      {"source", game.source},
                      {"appid", game.appid},
                      {"install_path", game.install_path},
                      {"last_played", game.last_played}};
}

core::Json to_json(const std::vector<GameInfo>& games) {
    core::Json array = core::Json::array();
    for (const auto& game : games) {
        array.push_back(to_json(game));
    }
    return array;
}

std::uint64_t last_played_ms(std::optional<std::string_view> seconds) {
    if (!seconds) {
        return 0;
    }
    std::string_view text = *seconds;
    // std::from_chars accepts a minus sign but no plus sign, so the plus is removed first.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be the number: "12x" stops before the end and gives 0. The upper bound
    // keeps the multiplication by 1000 within the signed 64-bit range; 1700000000 becomes
    // 1700000000000.
    if (error != std::errc() || end != text.data() + text.size() || text.empty() || value <= 0 ||
        value > std::numeric_limits<std::int64_t>::max() / 1000) {
        return 0;
    }
    return static_cast<std::uint64_t>(value) * 1000;
}

std::vector<GameInfo> list_games(const platform::EnvLookup& env) {
    std::vector<GameInfo> games;
    for (const auto& root : platform::steam_root_candidates(env)) {
        if (is_dir(root / "steamapps")) {
            for (const auto& library : steam_libraries(root)) {
                read_library(library, games);
            }
            // Later candidates are not looked at, so the order of the candidates decides which
            // installation is listed.
            break;
        }
    }
    for (const auto& gog : platform::gog_installs(env)) {
        if (!gog.name.empty() && !gog.game_id.empty()) {
            games.push_back({gog.name, "gog", gog.game_id, gog.path, 0});
        }
    }
    // GOG games carry 0 and so follow every Steam game with a known time. The stable sort leaves
    // ties as collected: Steam games by library and manifest path, then GOG.
    std::stable_sort(games.begin(), games.end(),
                     [](const GameInfo& a, const GameInfo& b) { return a.last_played > b.last_played; });
    return games;
}

}  // namespace tarvik::agent
