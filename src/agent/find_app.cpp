/*
 * Finds installed applications by a typed name. find_app gets the inventory, cached or newly
 * scanned, and rank_apps lower-cases the trimmed query and each name, scores the pairs with
 * match_score and returns copies of the best. match_score tries the cheap exact, prefix and
 * substring matches before it pays for an edit distance, which forgives small typing errors.
 */
#include "agent/find_app.hpp"

#include <algorithm>
#include <numeric>

#include "core/unicode.hpp"
#include "core/utf8.hpp"

namespace tarvik::agent {
namespace {

// Characters as byte ranges; ill-formed bytes count as one character each.
std::vector<std::string_view> characters(std::string_view text) {
    std::vector<std::string_view> out;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t length = core::unit_length(text, pos);
        out.push_back(text.substr(pos, length));
        pos += length;
    }
    return out;
}

bool same_character(std::string_view a, std::string_view b) {
    if (a.size() == 1 && b.size() == 1) {
        auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        return fold(a[0]) == fold(b[0]);
    }
    return a == b;
}

// Levenshtein distance over characters, not bytes, kept in two rows: previous holds the costs for
// the first i - 1 characters of a, current those for the first i. Swapped neighbours cost two
// edits, so "chorme" to "chrome" gives 2.
std::size_t edit_distance(std::string_view a_text, std::string_view b_text) {
    const auto a = characters(a_text);
    const auto b = characters(b_text);
    std::vector<std::size_t> previous(b.size() + 1);
    std::vector<std::size_t> current(b.size() + 1);
    std::iota(previous.begin(), previous.end(), std::size_t{0});
    for (std::size_t i = 1; i <= a.size(); ++i) {
        current[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t substitution = previous[j - 1] + (same_character(a[i - 1], b[j - 1]) ? 0 : 1);
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitution});
        }
        std::swap(previous, current);
    }
    // The last swap left the finished row in previous; for an empty a it is still the initial row,
    // which gives b's length.
    return previous[b.size()];
}

}  // namespace

std::optional<int> match_score(std::string_view q, std::string_view n) {
    if (n == q) {
        return 1000;
    }
    if (n.starts_with(q)) {
        return 500;
    }
    if (n.find(q) != std::string_view::npos) {
        return 200;
    }
    const std::size_t length = q.size();
    if (length < 3 || length > 24) {
        return std::nullopt;
    }
    // Lengths are bytes here, while the distance counts characters. "frefox" (6 bytes) is one edit
    // from "firefox" and scores 90; "chorme" is two edits from "chrome" and is rejected.
    const std::size_t threshold = length < 7 ? 1 : 2;
    const std::size_t distance = edit_distance(q, n);
    if (distance > threshold) {
        return std::nullopt;
    }
    return 100 - 10 * static_cast<int>(distance);
}

std::vector<AppInfo> rank_apps(std::string_view query, const std::vector<AppInfo>& apps) {
    const std::string q = core::to_lower(core::trim_white_space(query));
    // The pointers refer into apps, which must stay unchanged until the winners are copied out
    // below.
    std::vector<std::pair<int, const AppInfo*>> scored;
    for (const auto& app : apps) {
        if (auto score = match_score(q, core::to_lower(app.name))) {
            scored.emplace_back(*score, &app);
        }
    }
    std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first) {
            return a.first > b.first;
        }
        return a.second->name < b.second->name;
    });
    std::vector<AppInfo> best;
    for (std::size_t i = 0; i < scored.size() && i < kMaxFindResults; ++i) {
        best.push_back(*scored[i].second);
    }
    return best;
}

// The list refresh_inventory answers is what apps.json holds (or has just been given), so it is ranked
// directly; reading the file a second time would also make a machine without a data folder find nothing.
std::vector<AppInfo> find_app(std::string_view query,
                              const std::expected<std::filesystem::path, std::string>& data_dir,
                              const NowMs& now, const Scanner& scan) {
    if (core::is_blank(query)) {
        return {};
    }
    return rank_apps(query, refresh_inventory(data_dir, now, scan));
}

}  // namespace tarvik::agent
