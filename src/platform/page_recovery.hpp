#pragma once

// What both web-view hosts do when the page's web process dies: load the page again, marked so that
// it can tell the user, unless it keeps dying, when the window shows a plain native text instead of
// loading it over and over.

#include <cstdint>
#include <deque>
#include <string_view>

namespace tarvik::platform {

// The page loaded again after a crash; the page reads the mark, says so once and takes it off.
inline constexpr std::string_view kRecoveredPageUrl = "app://localhost/index.html?recovered=1";

// Shown by the window itself, in place of a page that keeps crashing.
inline constexpr std::string_view kPageKeepsCrashingText =
    "Страница панели снова и снова завершается сбоем.\n"
    "Закройте Tarvik через меню в трее («Выход») и запустите его заново.";

class PageCrashes {
  public:
    enum class Next { Reload, ShowFallback };

    // A crash at this monotonic time: the page is loaded again unless this is the fourth crash within
    // a minute.
    Next crashed(std::int64_t now_ms);

  private:
    std::deque<std::int64_t> recent_;
};

}  // namespace tarvik::platform
