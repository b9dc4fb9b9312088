// The page bridge of one window: the page's script messages in (checked for the page's token
// and origin, then dispatched to the layer's own page commands or to the program's command
// handler), answers and events back out. Each document the web view commits is a new page:
// answers and listeners meant for the one before are dropped.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "compat.hpp"
#include "glyfo_desktop/ipc.hpp"
#include "glyfo_desktop/window.hpp"
#include "gobject_ptr.hpp"

namespace glyfo_desktop::detail {

class AppImpl;

// JSON text for a page: invalid UTF-8 from a native string must not stop the message.
std::string page_json(const nlohmann::json& value);
// Whether an event's payload, given as JSON text, is JSON: the pages parse it as written.
Result<void> check_event_payload(std::string_view json_text);

// Owned by its window; main thread.
class PageBridge final : public std::enable_shared_from_this<PageBridge> {
 public:
  PageBridge(AppImpl& app, Window& window);
  ~PageBridge();
  PageBridge(const PageBridge&) = delete;
  PageBridge& operator=(const PageBridge&) = delete;

  // The content manager the web view is made with: the page's script and its message channel.
  WebKitUserContentManager* content() const noexcept { return content_.get(); }
  // The web view the page lives in, once it exists.
  void attach(WebKitWebView* web_view) noexcept { web_view_ = web_view; }
  // The window is going: nothing reaches its page any more.
  void detach() noexcept;
  // A new document: its listeners and its pending answers belong to the old one.
  void page_committed();

  // Answers call `id` of the page it came from; dropped for a page that is gone.
  void answer(std::uint64_t page, double id, bool ok, const std::string& json_text);
  // Delivers an event (its payload as JSON text) to this page's listeners of that name.
  void deliver_event(std::string_view event, const std::string& payload_text);

 private:
  struct Listener {
    std::int64_t id;
    std::int64_t handler;
  };

  void on_message(JSCValue* value);
  void handle_layer_command(const std::string& command, const nlohmann::json& args, const Responder& responder);
  // Takes the arguments' floating reference.
  void call_page(const char* body, GVariant* arguments);
  std::string current_uri() const;

  static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer self);

  AppImpl& app_;
  Window& window_;
  GObjectPtr<WebKitUserContentManager> content_;
  WebKitWebView* web_view_ = nullptr;  // the window's; cleared when it goes
  std::string token_;
  std::uint64_t page_ = 0;  // counts the documents committed, and the window's end
  std::int64_t next_listener_ = 1;
  std::map<std::string, std::vector<Listener>, std::less<>> listeners_;
};

}  // namespace glyfo_desktop::detail
