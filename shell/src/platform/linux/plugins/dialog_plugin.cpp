// "plugin:dialog|open", "|save" and "|message": native GTK dialogs, shown on the main thread
// and answered when the user closes them (a cancelled file dialog answers null).
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/plugins/plugins.h"
#include "platform/save_location.h"

namespace qv::platform::gtk {
namespace {

namespace fs = std::filesystem;
using qv::platform::save_dialog_start;
using qv::platform::SaveDialogStart;

// Extensions are written without a dot, because extension_pattern puts "*." in front of each.
struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

// What one file dialog was asked for, already validated. `multiple` stays false for a save dialog,
// since it is read only for an open one.
struct FileDialogRequest {
  GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
  bool multiple = false;
  std::vector<FileFilter> filters;
  std::optional<std::string> default_path;
  std::optional<std::string> title;
};

// ---- arguments ----

Result<std::optional<std::string>, Rejection> optional_text(const CommandArgs& args, const Json& object,
                                                            const char* key) {
  // Absent and null mean the same, an empty optional. The error names "options" because that is
  // the command's argument; `key` is only a member inside it.
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return fail(args.invalid("options", invalid_type_message(*it, "a string")));
  return std::optional<std::string>(it->get<std::string>());
}

// As optional_text, with false for absent or null. Numbers and strings are refused, not read as
// true or false.
Result<bool, Rejection> optional_flag(const CommandArgs& args, const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return false;
  if (!it->is_boolean()) return fail(args.invalid("options", invalid_type_message(*it, "a boolean")));
  return it->get<bool>();
}

// One bad entry refuses the whole list, so a dialog is never shown with part of its filters.
// Absent or null gives no filters.
Result<std::vector<FileFilter>, Rejection> read_filters(const CommandArgs& args, const Json& options) {
  std::vector<FileFilter> filters;
  const auto it = options.find("filters");
  if (it == options.end() || it->is_null()) return filters;
  if (!it->is_array()) return fail(args.invalid("options", invalid_type_message(*it, "a sequence")));
  for (const Json& entry : *it) {
    // For an entry that is no object both iterators are just end(); the condition below tests
    // is_object() first and stops there.
    const auto name = entry.is_object() ? entry.find("name") : entry.end();
    const auto extensions = entry.is_object() ? entry.find("extensions") : entry.end();
    if (!entry.is_object() || name == entry.end() || !name->is_string() || extensions == entry.end() ||
        !extensions->is_array()) {
      return fail(args.invalid("options", "a filter needs a `name` string and an `extensions` list"));
    }
    FileFilter filter{name->get<std::string>(), {}};
    for (const Json& extension : *extensions) {
      if (!extension.is_string()) return fail(args.invalid("options", invalid_type_message(extension, "a string")));
      filter.extensions.push_back(extension.get<std::string>());
    }
    filters.push_back(std::move(filter));
  }
  return filters;
}

// Reads the members one after another and returns the first error, so nothing is shown unless all
// the options are good.
Result<FileDialogRequest, Rejection> read_file_dialog_request(const CommandArgs& args, bool save) {
  auto member = args.member("options");
  if (!member) return fail(std::move(member).error());
  const Json& options = **member;
  if (!options.is_object()) return fail(args.invalid("options", invalid_type_message(options, "a map")));

  FileDialogRequest request;
  request.action = save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN;
  // A save dialog ignores "multiple" and "directory" without even checking their types:
  // {"multiple": 1} passes for save and is refused for open.
  if (!save) {
    auto multiple = optional_flag(args, options, "multiple");
    if (!multiple) return fail(std::move(multiple).error());
    auto directory = optional_flag(args, options, "directory");
    if (!directory) return fail(std::move(directory).error());
    request.multiple = *multiple;
    // Replaces only the action, so `multiple` still applies and several folders can be chosen at
    // once.
    if (*directory) request.action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
  }
  auto filters = read_filters(args, options);
  if (!filters) return fail(std::move(filters).error());
  request.filters = std::move(*filters);
  auto default_path = optional_text(args, options, "defaultPath");
  if (!default_path) return fail(std::move(default_path).error());
  request.default_path = std::move(*default_path);
  auto title = optional_text(args, options, "title");
  if (!title) return fail(std::move(title).error());
  request.title = std::move(*title);
  return request;
}

// ---- the automation switch ----

// In automation runs QV_TEST_DIALOG_RESPONSE answers every dialog without showing one:
// "cancel", or a path (several separated by new lines for a multiple choice).
// QV_TEST_SAVE_DIALOG_RESPONSE, when set, answers the save dialogs instead, so that one run
// can pick a file and save another.
std::optional<std::string> scripted_response(const PluginHost& host, bool save = false) {
  // Outside automation the variables are not even looked at, so a user's environment cannot answer
  // a dialog.
  if (!host.automation()) return std::nullopt;
  // A save dialog falls back to the general variable when its own is unset; an open or message
  // dialog never reads the save one.
  const char* value = save ? std::getenv("QV_TEST_SAVE_DIALOG_RESPONSE") : nullptr;
  if (value == nullptr) value = std::getenv("QV_TEST_DIALOG_RESPONSE");
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// Gives the same JSON shapes as on_file_dialog_response: null for cancelled, a string for a single
// choice, an array for a multiple one. Empty lines are skipped: "/a\n\n/b\n" gives ["/a", "/b"].
Json scripted_file_answer(const std::string& response, bool multiple) {
  if (response == "cancel") return Json();
  if (!multiple) return Json(response);
  Json paths = Json::array();
  std::size_t start = 0;
  for (;;) {
    const auto end = response.find('\n', start);
    // On the last part `end` is npos; the count is then larger than what is left and substr stops
    // at the end of the text. `start` is at most the text's size, which substr accepts.
    if (auto part = response.substr(start, end - start); !part.empty()) paths.push_back(part);
    if (end == std::string::npos) return paths;
    start = end + 1;
  }
}

// ---- GTK ----

struct FileDialogSession {
  GtkFileChooserNative* dialog;  // owned: released in the response handler
  // Copied, because the request is gone by the time the user answers.
  bool multiple;
  std::shared_ptr<Responder> responder;
};

// Takes over `text` and frees it; null becomes an empty string.
std::string take_glib_string(gchar* text) {
  std::string copy = text ? text : "";
  g_free(text);
  return copy;
}

// Runs once the user has answered, long after show_file_dialog returned. A multiple choice answers
// an array even for one file. An accepted single choice without a local file name stays null, like
// a cancelled one.
void on_file_dialog_response(GtkNativeDialog* dialog, gint response, gpointer user_data) {
  auto* session = static_cast<FileDialogSession*>(user_data);
  Json answer;  // null: cancelled or closed
  if (response == GTK_RESPONSE_ACCEPT) {
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    if (session->multiple) {
      answer = Json::array();
      // The list and its strings both belong to the caller: take_glib_string frees each string,
      // g_slist_free only the nodes.
      GSList* names = gtk_file_chooser_get_filenames(chooser);
      for (GSList* item = names; item; item = item->next) answer.push_back(take_glib_string(static_cast<gchar*>(item->data)));
      g_slist_free(names);
    } else if (gchar* name = gtk_file_chooser_get_filename(chooser)) {
      answer = take_glib_string(name);
    }
  }
  // Comes before the unref, which gives up the session and the responder in it.
  session->responder->resolve(to_json_text(answer));
  g_object_unref(session->dialog);  // also frees the session (the handler's destroy notify)
}

// Where a save dialog falls back to: the user's documents folder, else the home folder.
std::vector<fs::path> save_fallback_folders() {
  // In order of preference. The documents folder is null when the user's directories do not name
  // one; the strings belong to GLib and are copied into the paths.
  std::vector<fs::path> folders;
  if (const gchar* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS)) folders.emplace_back(documents);
  if (const gchar* home = g_get_home_dir()) folders.emplace_back(home);
  return folders;
}

// GTK opens a save dialog without a folder in the working folder; it always gets one here.
void apply_save_start(GtkFileChooser* chooser, const std::optional<std::string>& default_path) {
  // A missing default path goes in as empty text, so the fallback folders are offered in that case
  // too. A part that comes back empty is left unset.
  const SaveDialogStart start = save_dialog_start(default_path.value_or(""), save_fallback_folders());
  if (!start.folder.empty()) gtk_file_chooser_set_current_folder(chooser, start.folder.c_str());
  if (!start.name.empty()) gtk_file_chooser_set_current_name(chooser, start.name.c_str());
}

// An existing folder is opened, an existing file is selected in its folder, and otherwise the
// parent folder is opened if it exists: "/docs/a.pdf" without such a file opens "/docs". If
// nothing fits, GTK chooses the start. The checks take `error` so that an unreadable path counts
// as missing instead of throwing.
void apply_open_default_path(GtkFileChooser* chooser, const std::string& default_path) {
  std::error_code error;
  const fs::path path(default_path);
  if (path.is_absolute() && fs::is_directory(path, error)) {
    gtk_file_chooser_set_current_folder(chooser, path.c_str());
    return;
  }
  const fs::path folder = path.parent_path();
  if (path.is_absolute() && fs::exists(path, error)) {
    gtk_file_chooser_set_filename(chooser, path.c_str());
  } else if (!folder.empty() && fs::is_directory(folder, error)) {
    gtk_file_chooser_set_current_folder(chooser, folder.c_str());
  }
}

// Builds the dialog, hands the responder to its response handler and returns without waiting. The
// caller must not answer the call after this.
void show_file_dialog(const FileDialogRequest& request, GtkWindow* parent, std::shared_ptr<Responder> responder) {
  // The underscore marks the keyboard mnemonic. Choosing a folder is labelled as opening, too.
  const char* accept = request.action == GTK_FILE_CHOOSER_ACTION_SAVE ? "_Save" : "_Open";
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(request.title ? request.title->c_str() : nullptr, parent,
                                                             request.action, accept, "_Cancel");
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_file_chooser_set_select_multiple(chooser, request.multiple);
  // GTK 3 asks before replacing an existing file only when told to.
  if (request.action == GTK_FILE_CHOOSER_ACTION_SAVE) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  for (const auto& filter : request.filters) {
    gtk_file_chooser_add_filter(chooser, new_file_filter(filter.name, filter.extensions));  // takes the floating ref
  }
  if (request.action == GTK_FILE_CHOOSER_ACTION_SAVE) {
    apply_save_start(chooser, request.default_path);
  } else if (request.default_path) {
    apply_open_default_path(chooser, *request.default_path);
  }

  // The handler gets a raw pointer, so the session goes on the heap. It takes the responder along,
  // which keeps the call open until the user answers.
  auto* session = std::make_unique<FileDialogSession>(FileDialogSession{dialog, request.multiple, std::move(responder)})
                      .release();  // owned by the signal handler
  // The destroy notify deletes the session when the handler goes away with the dialog. No other
  // code here drops the dialog's reference, so both live until the response.
  g_signal_connect_data(dialog, "response", G_CALLBACK(on_file_dialog_response), session,
                        [](gpointer data, GClosure*) { std::unique_ptr<FileDialogSession>(static_cast<FileDialogSession*>(data)); },
                        GConnectFlags(0));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

// An absent or unknown kind shows as information; an empty optional equals neither text.
GtkMessageType message_type(const std::optional<std::string>& kind) {
  if (kind == "warning") return GTK_MESSAGE_WARNING;
  if (kind == "error") return GTK_MESSAGE_ERROR;
  return GTK_MESSAGE_INFO;
}

void show_message_dialog(const std::string& message, const std::optional<std::string>& title,
                         const std::optional<std::string>& kind, GtkWindow* parent,
                         std::shared_ptr<Responder> responder) {
  // The message goes through "%s" so that a percent sign in it is shown and not read as a format.
  // If the parent window is destroyed, so is the dialog; the holder is then freed unanswered,
  // which rejects the call.
  GtkWidget* dialog = gtk_message_dialog_new(parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                             message_type(kind), GTK_BUTTONS_OK, "%s", message.c_str());
  if (title) gtk_window_set_title(GTK_WINDOW(dialog), title->c_str());
  auto* holder = std::make_unique<std::shared_ptr<Responder>>(std::move(responder)).release();  // owned by the handler
  // The response id is ignored: closing the dialog with Escape answers "Ok" just like the button.
  // The raw string includes the quotes because the responder takes JSON text.
  g_signal_connect_data(
      dialog, "response",
      G_CALLBACK(+[](GtkDialog* self, gint, gpointer data) {
        (*static_cast<std::shared_ptr<Responder>*>(data))->resolve(R"("Ok")");
        gtk_widget_destroy(GTK_WIDGET(self));  // also frees the holder
      }),
      holder,
      [](gpointer data, GClosure*) { std::unique_ptr<std::shared_ptr<Responder>>(static_cast<std::shared_ptr<Responder>*>(data)); },
      GConnectFlags(0));
  gtk_widget_show(dialog);
}

// `host` is captured by reference and must outlive the registered handler. Only `save` differs
// between the two commands.
PluginHandler file_dialog_handler(PluginHost& host, bool save) {
  return [&host, save](InvokeCall call) {
    const CommandArgs args(save ? "save" : "open", call.payload);
    auto request = read_file_dialog_request(args, save);
    if (!request) {
      call.responder->reject(to_json_text(request.error()));
      return;
    }
    // Comes after the options are read, so an automation run still sees bad options rejected.
    if (auto scripted = scripted_response(host, save)) {
      call.responder->resolve(to_json_text(scripted_file_answer(*scripted, request->multiple)));
      return;
    }
    // Looked up for each call, since the window does not exist at registration. Null gives a
    // dialog without a parent.
    GtkWindow* parent = host.main_window();
    show_file_dialog(*request, parent, std::move(call.responder));
  };
}

// GTK 3's patterns match letter case exactly: each ASCII letter becomes a pair, "[pP]".
std::string extension_pattern(std::string_view extension) {
  // Only the whole text "*" is a wildcard of its own; it also matches names without a dot.
  if (extension == "*") return "*";
  std::string pattern = "*.";
  for (const char c : extension) {
    // Brought to lower case first, so "pdf" and "PDF" both give "*.[pP][dD][fF]". Digits and the
    // bytes of non-ASCII letters are copied as they are: "7z" gives "*.7[zZ]".
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower >= 'a' && lower <= 'z') {
      pattern.append({'[', lower, static_cast<char>(lower - 'a' + 'A'), ']'});
    } else {
      pattern += c;
    }
  }
  return pattern;
}

}  // namespace

// A name passes if one pattern matches. With no extensions the filter has no rule, and GTK then
// accepts no file.
GtkFileFilter* new_file_filter(const std::string& name, const std::vector<std::string>& extensions) {
  GtkFileFilter* filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, name.c_str());
  for (const auto& extension : extensions) gtk_file_filter_add_pattern(filter, extension_pattern(extension).c_str());
  return filter;
}

void register_dialog_plugin(PluginRegistry& registry, PluginHost& host) {
  registry.add("plugin:dialog|open", file_dialog_handler(host, false));
  registry.add("plugin:dialog|save", file_dialog_handler(host, true));
  registry.add("plugin:dialog|message", [&host](InvokeCall call) {
    const CommandArgs args("message", call.payload);
    auto message = args.string("message");
    auto title = args.optional_string("title");
    auto kind = args.optional_string("kind");
    // Reports the first bad argument in the order message, title, kind. The pointers refer to the
    // results above, which outlive the loop.
    for (const Rejection* error : {message ? nullptr : &message.error(), title ? nullptr : &title.error(),
                                   kind ? nullptr : &kind.error()}) {
      if (error) {
        call.responder->reject(to_json_text(*error));
        return;
      }
    }
    // Any scripted response counts as "Ok" here, even "cancel", as a message has no other answer.
    if (scripted_response(host)) {
      call.responder->resolve(R"("Ok")");
      return;
    }
    GtkWindow* parent = host.main_window();
    show_message_dialog(*message, *title, *kind, parent, std::move(call.responder));
  });
}

}  // namespace qv::platform::gtk
