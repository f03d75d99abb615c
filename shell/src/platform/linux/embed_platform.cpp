// LinuxApplication's part of the child web views: window "main" and its EmbedViews.
#include "platform/linux/linux_application.h"

namespace qv::platform::gtk {

// The label alone is not enough: "main" also reads as absent while window_ is null.
bool LinuxApplication::has_window(std::string_view label) const { return label == "main" && window_ != nullptr; }

bool LinuxApplication::has_child_view(std::string_view label) const { return embed_views_->has(label); }

std::optional<std::string> LinuxApplication::add_child_view(std::string_view window_label, std::string_view label,
                                                            const std::string& url, ChildNavigationHandler handler,
                                                            const ChildViewRect& rect) {
  // Checked first, so an unknown window is reported under its own label rather than as a child
  // view problem.
  if (!has_window(window_label)) return "window not found: " + std::string(window_label);
  return embed_views_->add(label, url, std::move(handler), rect);
}

// EmbedViews rounds to whole pixels: 10.6 becomes 11, and a value that is not finite becomes the
// lowest allowed.
std::optional<std::string> LinuxApplication::set_child_view_position(std::string_view label, double x, double y) {
  return embed_views_->set_position(label, x, y);
}

std::optional<std::string> LinuxApplication::set_child_view_size(std::string_view label, double width, double height) {
  return embed_views_->set_size(label, width, height);
}

// An empty result means the script was handed to the view; its outcome is not reported back.
std::optional<std::string> LinuxApplication::evaluate_in_child_view(std::string_view label, const std::string& script) {
  return embed_views_->evaluate(label, script);
}

std::optional<std::string> LinuxApplication::show_child_view(std::string_view label) { return embed_views_->show(label); }

// A hidden view keeps its label, so has_child_view stays true until it is closed.
std::optional<std::string> LinuxApplication::hide_child_view(std::string_view label) { return embed_views_->hide(label); }

std::optional<std::string> LinuxApplication::close_child_view(std::string_view label) {
  return embed_views_->close(label);
}

// `done` receives nothing on success or the error text, once the asynchronous clearing has
// finished.
void LinuxApplication::clear_child_data(std::function<void(std::optional<std::string>)> done) {
  embed_views_->clear_data(std::move(done));
}

}  // namespace qv::platform::gtk
