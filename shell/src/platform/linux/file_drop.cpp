// Native file drops on the main view. WebKit would navigate to a dropped file:// URL; files
// dragged in from other programs are taken here instead and reach the page as events with
// their real paths. Drags that start inside the page are left to WebKit.
#include "lib/invoke.h"
#include "platform/linux/linux_application.h"

namespace qv::platform::gtk {
namespace {

constexpr const char* kUriListTarget = "text/uri-list";

bool is_external_file_drag(GtkWidget* widget, GdkDragContext* ctx) {
  if (gtk_drag_get_source_widget(ctx) != nullptr) return false;
  GdkAtom uri_list = gdk_atom_intern_static_string(kUriListTarget);
  for (GList* target = gdk_drag_context_list_targets(ctx); target != nullptr; target = target->next) {
    if (GDK_POINTER_TO_ATOM(target->data) == uri_list) return true;
  }
  (void)widget;
  return false;
}

std::vector<std::string> dropped_paths(GtkSelectionData* data) {
  std::vector<std::string> paths;
  GStrvPtr uris(gtk_selection_data_get_uris(data));
  if (!uris) return paths;
  for (gchar** uri = uris.get(); *uri != nullptr; ++uri) {
    GCharPtr path(g_filename_from_uri(*uri, nullptr, nullptr));
    if (path) paths.emplace_back(path.get());  // other URIs (web links) carry no file
  }
  return paths;
}

}  // namespace

void LinuxApplication::connect_file_drop() {
  if (!context_.main_window.file_drop_enabled) return;
  g_signal_connect(view_, "drag-motion", G_CALLBACK(&LinuxApplication::on_drag_motion), this);
  g_signal_connect(view_, "drag-leave", G_CALLBACK(&LinuxApplication::on_drag_leave), this);
  g_signal_connect(view_, "drag-drop", G_CALLBACK(&LinuxApplication::on_drag_drop), this);
  g_signal_connect(view_, "drag-data-received", G_CALLBACK(&LinuxApplication::on_drag_data_received), this);
}

void LinuxApplication::emit_drag_event(std::string_view event, const std::vector<std::string>& paths,
                                       bool with_position) {
  Json payload = nullptr;
  if (with_position) {
    payload = Json{{"paths", paths}, {"position", {{"x", drop_.x}, {"y", drop_.y}}}};
  }
  emit_to_page(event, to_json_text(payload));
}

gboolean LinuxApplication::on_drag_motion(GtkWidget* widget, GdkDragContext* ctx, gint x, gint y, guint time,
                                          gpointer self) {
  if (!is_external_file_drag(widget, ctx)) return FALSE;
  auto* application = static_cast<LinuxApplication*>(self);
  auto& drop = application->drop_;
  if (drop.leave_source != 0) {  // the pointer came back before the deferred leave ran
    g_source_remove(drop.leave_source);
    drop.leave_source = 0;
  }
  drop.x = x;
  drop.y = y;
  if (!drop.inside) {
    // The entry is announced with the paths, which GTK hands over only when asked.
    drop.inside = true;
    drop.enter_pending = true;
    drop.dropping = false;
    gtk_drag_get_data(widget, ctx, gdk_atom_intern_static_string(kUriListTarget), time);
  } else if (!drop.enter_pending) {
    application->emit_drag_event("qv://drag-over", {}, true);
  }
  gdk_drag_status(ctx, GDK_ACTION_COPY, time);
  return TRUE;
}

void LinuxApplication::on_drag_leave(GtkWidget* widget, GdkDragContext* ctx, guint, gpointer self) {
  if (!is_external_file_drag(widget, ctx)) return;
  g_signal_stop_emission_by_name(widget, "drag-leave");
  auto* application = static_cast<LinuxApplication*>(self);
  // GTK sends a leave right before every drop: wait one turn of the loop, so that a drop
  // that follows cancels it and the page sees enter … drop, not enter … leave, drop.
  if (application->drop_.inside && application->drop_.leave_source == 0) {
    application->drop_.leave_source = g_idle_add(&LinuxApplication::on_deferred_drag_leave, self);
  }
}

int LinuxApplication::on_deferred_drag_leave(gpointer self) {
  auto* application = static_cast<LinuxApplication*>(self);
  application->drop_.leave_source = 0;
  if (application->drop_.inside && !application->drop_.dropping) {
    application->drop_ = DropState{};
    application->emit_drag_event("qv://drag-leave", {}, false);
  }
  return G_SOURCE_REMOVE;
}

gboolean LinuxApplication::on_drag_drop(GtkWidget* widget, GdkDragContext* ctx, gint x, gint y, guint time,
                                        gpointer self) {
  if (!is_external_file_drag(widget, ctx)) return FALSE;
  auto* application = static_cast<LinuxApplication*>(self);
  auto& drop = application->drop_;
  if (drop.leave_source != 0) {
    g_source_remove(drop.leave_source);
    drop.leave_source = 0;
  }
  drop.inside = true;
  drop.dropping = true;
  drop.x = x;
  drop.y = y;
  gtk_drag_get_data(widget, ctx, gdk_atom_intern_static_string(kUriListTarget), time);
  return TRUE;
}

void LinuxApplication::on_drag_data_received(GtkWidget* widget, GdkDragContext* ctx, gint, gint,
                                             GtkSelectionData* data, guint, guint time, gpointer self) {
  if (!is_external_file_drag(widget, ctx)) return;
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  auto* application = static_cast<LinuxApplication*>(self);
  auto& drop = application->drop_;
  const auto paths = dropped_paths(data);
  if (drop.dropping) {
    application->emit_drag_event("qv://drag-drop", paths, true);
    gtk_drag_finish(ctx, TRUE, FALSE, time);
    drop = DropState{};
    return;
  }
  if (drop.enter_pending) {
    drop.enter_pending = false;
    application->emit_drag_event("qv://drag-enter", paths, true);
  }
}

}  // namespace qv::platform::gtk
