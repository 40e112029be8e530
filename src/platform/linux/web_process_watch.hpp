#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace tarvik::platform {

// Loads the page again when the view's web process dies (a crash, the memory limit, a kill), so the
// panel never stays on its last frame with nothing behind it; a page that keeps dying is replaced by
// a native text in the window. `window` holds `view` as its only child.
void watch_web_process(WebKitWebView* view, GtkWindow* window);

}  // namespace tarvik::platform
