#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string_view>

#include "platform/window.hpp"

namespace tarvik::platform {

// Opens GTK's file-open dialog (the desktop portal's where GTK uses one) for one existing local file,
// transient for `parent`, and returns at once.
void choose_file_over(GtkWindow* parent, std::string_view title, std::function<void(FileChoice)> done);

}  // namespace tarvik::platform
