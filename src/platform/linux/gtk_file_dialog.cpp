/*
 * Shows a native file-open dialog and later reports a path, nothing, or an error through a
 * callback. A heap record carries the dialog and the callback from the opening call to the
 * response handler, which releases both.
 */
#include "platform/linux/gtk_file_dialog.hpp"

#include <memory>
#include <string>
#include <utility>

namespace tarvik::platform {
namespace {

struct PendingChoice {
    GtkFileChooserNative* dialog = nullptr;
    std::function<void(FileChoice)> done;
};

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    std::unique_ptr<PendingChoice> pending(static_cast<PendingChoice*>(data));
    // Any response but acceptance, such as cancelling, leaves this empty.
    FileChoice choice = std::nullopt;
    if (response == GTK_RESPONSE_ACCEPT) {
        gchar* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
        if (path == nullptr) {
            // A location the dialog reached through a network mount without a local path.
            choice = std::unexpected("the chosen file has no local path");
        } else {
            choice = std::string(path);
            g_free(path);
        }
    }
    // Drops the reference obtained when the dialog was created; the path has already been copied
    // out.
    g_object_unref(pending->dialog);
    pending->done(std::move(choice));
}

}  // namespace

void choose_file_over(GtkWindow* parent, std::string_view title, std::function<void(FileChoice)> done) {
    auto pending = std::make_unique<PendingChoice>();
    // A string_view need not end in a null byte, so the title is copied for the C call.
    pending->dialog = gtk_file_chooser_native_new(std::string(title).c_str(), parent,
                                                  GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    pending->done = std::move(done);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(pending->dialog);
    gtk_file_chooser_set_select_multiple(chooser, FALSE);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(pending->dialog), TRUE);
    // Kept in a local because release() below empties `pending`, and the dialog must still be
    // shown afterwards.
    GtkNativeDialog* dialog = GTK_NATIVE_DIALOG(pending->dialog);
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending.release());
    gtk_native_dialog_show(dialog);
}

}  // namespace tarvik::platform
