#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "agent/inventory.hpp"

namespace tarvik::agent {

inline constexpr std::size_t kMaxFindResults = 20;

// How well a lower-cased name matches a lower-cased query: 1000 equal, 500 prefix, 200 anywhere, else
// 100 - 10 per edit for queries of 3 to 24 bytes within one edit (two from 7 bytes on); none otherwise.
std::optional<int> match_score(std::string_view query_lower, std::string_view name_lower);

// The best matches first (equal scores in byte order of the stored names), at most kMaxFindResults.
std::vector<AppInfo> rank_apps(std::string_view query, const std::vector<AppInfo>& apps);

// find_app: a blank query answers nothing without touching the inventory; otherwise the inventory is
// refreshed (served from apps.json within the hour) and ranked.
std::vector<AppInfo> find_app(std::string_view query,
                              const std::expected<std::filesystem::path, std::string>& data_dir,
                              const NowMs& now, const Scanner& scan);

}  // namespace tarvik::agent
