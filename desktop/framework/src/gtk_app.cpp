// The application handle: its windows, events to every page, monitors, the way out (an exit
// or a restart), and the setup step and Ready event once the loop runs.
#include <fmt/format.h>
#include <glyfo_core/expected.hpp>
#include <glyfo_core/log.hpp>

#include <utility>

#include "bench_marks.hpp"
#include "c_wall.hpp"
#include "gtk_app.hpp"
#include "main_thread.hpp"

namespace glyfo_desktop::detail {

namespace {

// GDK reports geometry in logical pixels, and multiplying by the integer scale factor gives
// physical ones. At scale 2, a 1920x1080 monitor at x 1920 becomes 3840x2160 at x 3840. The name
// stays empty when GDK knows no model.
Monitor to_monitor(GdkMonitor* monitor) {
  GdkRectangle geometry;
  GdkRectangle work;
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work);
  auto scale = gdk_monitor_get_scale_factor(monitor);
  Monitor out;
  if (const char* model = gdk_monitor_get_model(monitor)) out.name = model;
  out.bounds = {{geometry.x * scale, geometry.y * scale}, {geometry.width * scale, geometry.height * scale}};
  out.work_area = {{work.x * scale, work.y * scale}, {work.width * scale, work.height * scale}};
  out.scale_factor = scale;
  return out;
}

// The rectangle is half-open: left and top edges are inside, right and bottom edges are not. For x
// 0 and width 1920, a point at 1919 is inside and one at 1920 is not, so a shared edge belongs to
// only one monitor.
bool contains(const PhysicalRect& rect, PhysicalPosition point) {
  return point.x >= rect.position.x && point.y >= rect.position.y && point.x < rect.position.x + rect.size.width &&
         point.y < rect.position.y + rect.size.height;
}

}  // namespace

AppImpl::AppImpl(Context context) : context_(std::move(context)) {}

// The grab timer is cancelled first, so its callback, which calls back into this object, is no
// longer pending.
AppImpl::~AppImpl() {
  grab_end_.cancel();
  runtime_.shutdown();
}

std::string AppImpl::page_origin() const {
  if (context_.config.dev_url) {
    auto url = *context_.config.dev_url;
    while (url.ends_with('/')) url.pop_back();
    return url;
  }
  return "glyfo://localhost";
}

std::string AppImpl::page_url(std::string_view path) const {
  while (path.starts_with('/')) path.remove_prefix(1);
  return page_origin() + "/" + std::string(path);
}

// Gives null for a type nobody registered.
std::shared_ptr<void> AppImpl::managed_state(std::type_index type) {
  auto found = states.find(type);
  return found == states.end() ? nullptr : found->second;
}

std::shared_ptr<WindowImpl> AppImpl::find(std::string_view label) {
  std::lock_guard lock(windows_mutex_);
  for (auto& window : windows_) {
    if (window->label() == label) return window;
  }
  return nullptr;
}

std::shared_ptr<Window> AppImpl::get_window(std::string_view label) { return find(label); }

// Returns a copy taken under the lock, so callers iterate without holding it, and window_gone
// erasing entries meanwhile cannot disturb them.
std::vector<std::shared_ptr<WindowImpl>> AppImpl::window_impls() {
  std::lock_guard lock(windows_mutex_);
  return windows_;
}

Result<std::shared_ptr<Window>> AppImpl::create_window(const WindowConfig& config) {
  return call_on_main([this, config]() -> Result<std::shared_ptr<Window>> {
    if (config.label.empty()) return std::unexpected(std::string("A window needs a label."));
    // Labels are kept unique here, so find's first match is the only match.
    if (find(config.label)) return std::unexpected(fmt::format("A window labelled {} already exists.", config.label));
    auto window = std::make_shared<WindowImpl>(*this, config);
    auto made = window->create();
    GLYFO_RETURN_IF_ERROR(made);
    {
      std::lock_guard lock(windows_mutex_);
      windows_.push_back(window);
    }
    return window;
  });
}

Result<void> AppImpl::emit(std::string_view event, const nlohmann::json& payload) {
  return emit_json(event, page_json(payload));
}

// The payload is checked before anything is posted, so a bad one reaches no page. Success means
// only that delivery was queued. The window list is read at delivery time, so a window made in
// between also receives the event.
Result<void> AppImpl::emit_json(std::string_view event, std::string json_text) {
  auto checked = check_event_payload(json_text);
  GLYFO_RETURN_IF_ERROR(checked);
  post_to_main([this, event = std::string(event), text = std::move(json_text)] {
    for (auto& window : window_impls()) window->deliver_event(event, text);
  });
  return {};
}

Result<PhysicalPosition> AppImpl::cursor_position() {
  return call_on_main([this]() -> Result<PhysicalPosition> { return platform->cursor_position(); });
}

Result<std::vector<Monitor>> AppImpl::monitors() {
  return call_on_main([]() -> Result<std::vector<Monitor>> {
    auto* display = gdk_display_get_default();
    if (!display) return std::unexpected(std::string("There is no display."));
    std::vector<Monitor> out;
    for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
      out.push_back(to_monitor(gdk_display_get_monitor(display, i)));
    }
    return out;
  });
}

// A point outside every monitor gives an empty optional, not an error.
Result<std::optional<Monitor>> AppImpl::monitor_from_point(PhysicalPosition point) {
  auto all = monitors();
  GLYFO_RETURN_IF_ERROR(all);
  for (auto& monitor : *all) {
    if (contains(monitor.bounds, point)) return std::optional<Monitor>(std::move(monitor));
  }
  return std::optional<Monitor>{};
}

Result<std::optional<Monitor>> AppImpl::primary_monitor() {
  return call_on_main([]() -> Result<std::optional<Monitor>> {
    auto* display = gdk_display_get_default();
    if (!display) return std::unexpected(std::string("There is no display."));
    auto* primary = gdk_display_get_primary_monitor(display);
    // X servers without a marked primary output: the first monitor is the one panels use.
    if (!primary && gdk_display_get_n_monitors(display) > 0) primary = gdk_display_get_monitor(display, 0);
    if (!primary) return std::optional<Monitor>{};
    return std::optional<Monitor>(to_monitor(primary));
  });
}

Result<void> AppImpl::hide_application() {
  return call_on_main([this]() -> Result<void> {
    for (auto& window : window_impls()) {
      if (window->alive()) window->hide_now();
    }
    return {};
  });
}

// On the main thread, fn has run before this returns; from any other thread, it is only queued.
void AppImpl::run_on_main(std::function<void()> fn) {
  if (on_main_thread()) {
    fn();
    return;
  }
  post_to_main(std::move(fn));
}

void AppImpl::send_run_event(RunEvent& event) {
  if (run_handler) guarded([&] { run_handler(*this, event); });
}

void AppImpl::exit(int code) {
  post_to_main([this, code] { request_exit(code, false); });
}

void AppImpl::restart() {
  post_to_main([this] { request_exit(0, true); });
}

// A second request while exiting_ is set does nothing. The ExitRequested handler may prevent the
// exit; only after that is the exit committed. The code (0 when none was given) and the restart
// flag are stored before the Exit event is sent, and shortcuts are unregistered before the loop
// ends.
void AppImpl::request_exit(std::optional<int> code, bool restart_after) {
  if (exiting_) return;
  RunEvent request(RunEventKind::ExitRequested, code);
  send_run_event(request);
  if (request.exit_prevented()) return;
  exiting_ = true;
  final_code = code.value_or(0);
  restart_requested = restart_after;
  RunEvent last(RunEventKind::Exit, final_code);
  send_run_event(last);
  shortcuts_->unregister_all();
  end_loop();
}

// Releases the hold taken at registration, then quits. exiting_ is set before every call here, so
// should destroying a window report it gone, window_gone asks for no second exit.
void AppImpl::end_loop() {
  for (auto& window : window_impls()) (void)window->destroy();
  g_application_release(G_APPLICATION(gtk_app.get()));
  g_application_quit(G_APPLICATION(gtk_app.get()));
}

void AppImpl::shortcut_grab(bool active) {
  // A new grab cancels the old timer and restarts the three-second wait. A release settles each
  // window's focus.
  grab_end_.cancel();
  shortcut_grab_ = active;
  if (active) {
    // Should the key's release never reach us, focus reports resume after a while anyway.
    grab_end_.start(3000, [this] { shortcut_grab(false); });
    return;
  }
  for (auto& window : window_impls()) window->settle_focus();
}

void AppImpl::window_event(WindowImpl& window, WindowEvent& event) {
  if (window_event_handler) guarded([&] { window_event_handler(*this, window, event); });
}

void AppImpl::window_gone(const std::string& label) {
  bool none_left = false;
  {
    std::lock_guard lock(windows_mutex_);
    std::erase_if(windows_, [&](const std::shared_ptr<WindowImpl>& w) { return w->label() == label; });
    none_left = windows_.empty();
  }
  // As on other desktops, the last window going away asks to end the program; that request
  // carries no exit code, so the program may refuse it and live on in the background.
  if (none_left && !exiting_) request_exit(std::nullopt, false);
}

// A window that fails is logged, and the remaining configured windows are still created.
void AppImpl::create_configured_windows() {
  for (const auto& config : context_.config.windows) {
    if (!config.create) continue;
    if (auto made = create_window(config); !made) {
      glyfo_core::log::error(fmt::format("The window {} could not be created: {}", config.label, made.error()));
    }
  }
  bench::mark("windows-made");
}

void AppImpl::start() {
  bench::mark("start");
  if (setup_handler) {
    // A throwing setup handler counts as a failure with the fallback message.
    auto outcome = guarded([&] { return setup_handler(*this); },
                           Result<void>(std::unexpected(std::string("the setup step failed"))));
    // On failure the exit code is 1, and the loop ends without ExitRequested or Exit events; Ready
    // is never sent.
    if (!outcome) {
      glyfo_core::log::error(fmt::format("Setup failed: {}", outcome.error()));
      final_code = 1;
      exiting_ = true;
      end_loop();
      return;
    }
  }
  bench::mark("setup-done");
  RunEvent ready(RunEventKind::Ready);
  send_run_event(ready);
}

}  // namespace glyfo_desktop::detail
