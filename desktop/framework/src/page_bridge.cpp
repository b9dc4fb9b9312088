// The page bridge: script messages from a window's page to the commands, answers and events
// back to it.
#include "page_bridge.hpp"

#include <fmt/format.h>
#include <glyfo_core/bounded_json.hpp>
#include <glyfo_core/log.hpp>

#include <utility>

#include "c_wall.hpp"
#include "gtk_app.hpp"
#include "main_thread.hpp"
#include "page_script.hpp"
#include "permissions.hpp"

namespace glyfo_desktop::detail {

namespace {

// Delivers an answer to the page that asked, on the main loop.
class PageReplySink final : public ReplySink {
 public:
  // The bridge is held weakly, so an answer that comes after the window's bridge is gone is
  // dropped. page is the bridge's document count when the call came in; answer() drops the reply
  // if a new document has been committed since.
  PageReplySink(std::weak_ptr<PageBridge> bridge, std::uint64_t page, double id)
      : bridge_(std::move(bridge)), page_(page), id_(id) {}
  // Turns the value into JSON text with page_json and goes on as deliver_text. guarded keeps
  // exceptions inside these noexcept methods.
  void deliver(bool ok, nlohmann::json value) noexcept override {
    guarded([&] { deliver_text(ok, page_json(value)); });
  }
  void deliver_text(bool ok, std::string json_text) noexcept override {
    guarded([&] {
      // Callers may be on any thread, but the bridge is touched only on the main loop. The lambda
      // therefore holds its own copies of everything it needs, since this sink may be gone by the
      // time it runs.
      post_to_main([bridge = bridge_, page = page_, id = id_, ok, text = std::move(json_text)] {
        if (auto target = bridge.lock()) target->answer(page, id, ok, text);
      });
    });
  }

 private:
  std::weak_ptr<PageBridge> bridge_;
  std::uint64_t page_;
  double id_;
};

}  // namespace

std::string page_json(const nlohmann::json& value) {
  return glyfo_core::json::compact(value);
}

// Checks the text without keeping a parsed tree, because the payload is passed on as the sender
// wrote it.
Result<void> check_event_payload(std::string_view json_text) {
  if (!nlohmann::json::accept(json_text)) return std::unexpected(std::string("The event payload is not JSON."));
  return {};
}

// The script is injected into the top frame only, and only into documents whose address starts
// with the pages' origin and a "/". It carries this bridge's token, which every message must echo.
PageBridge::PageBridge(AppImpl& app, Window& window)
    : app_(app), window_(window), content_(adopt(webkit_user_content_manager_new())), token_(new_page_token()) {
  auto script_text = internals_script(token_);
  std::string allow = app_.page_origin() + "/*";
  const gchar* allow_list[] = {allow.c_str(), nullptr};
  GBoxedPtr<WebKitUserScript, webkit_user_script_unref> script(
      webkit_user_script_new(script_text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr));
  webkit_user_content_manager_add_script(content_.get(), script.get());
  webkit_user_content_manager_register_script_message_handler(content_.get(), message_channel);
  // The "::glyfo" detail must name the same channel as message_channel, or no message arrives.
  // this is the handler's data, which detach() uses to disconnect it.
  g_signal_connect(content_.get(), "script-message-received::glyfo", G_CALLBACK(on_script_message), this);
}

PageBridge::~PageBridge() { detach(); }

// Once disconnected, no script message reaches a bridge that is being destroyed. Raising page_
// makes every answer still queued for this page stale.
void PageBridge::detach() noexcept {
  if (content_) g_signal_handlers_disconnect_by_data(content_.get(), this);
  web_view_ = nullptr;
  listeners_.clear();
  ++page_;
}

// Answers posted for the previous document carry the old count and are dropped in answer(). Its
// listeners named callbacks that no longer exist in the new page.
void PageBridge::page_committed() {
  ++page_;
  listeners_.clear();
}

std::string PageBridge::current_uri() const {
  if (!web_view_) return {};
  const char* uri = webkit_web_view_get_uri(web_view_);
  return uri ? uri : "";
}

void PageBridge::call_page(const char* body, GVariant* arguments) {
  // WebKit only borrows the arguments and never sinks them: the floating reference is ours,
  // and left floating it would keep every answer and event payload for good.
  GVariantPtr owned(g_variant_ref_sink(arguments));
  // The reference is sunk before this early return, so it is released even when there is no web
  // view.
  if (!web_view_) return;
  webkit_web_view_call_async_javascript_function(
      web_view_, body, -1, owned.get(), nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer) {
        guarded([&] {
          GErrorOut error;
          auto value = adopt(
              webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, error.out()));
          if (error) glyfo_core::log::debug("A call into a page failed: " + error.message());
        });
      },
      nullptr);
}

void PageBridge::answer(std::uint64_t page, double id, bool ok, const std::string& json_text) {
  // A reply whose page count is not the current one belongs to a document that has been replaced
  // or to a window that has gone.
  if (!web_view_ || page != page_) return;
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&args, "{sv}", "id", g_variant_new_double(id));
  // ok goes in as 1 or 0 because answer_body compares ok === 1 and WebKit refuses booleans as
  // arguments.
  g_variant_builder_add(&args, "{sv}", "ok", g_variant_new_double(ok ? 1 : 0));
  g_variant_builder_add(&args, "{sv}", "payload", g_variant_new_string(json_text.c_str()));
  call_page(answer_body, g_variant_builder_end(&args));
}

// Makes one page call per listener of that event; nothing is sent when there is none or there is
// no web view.
void PageBridge::deliver_event(std::string_view event, const std::string& payload_text) {
  auto found = listeners_.find(event);
  if (found == listeners_.end() || !web_view_) return;
  for (const auto& listener : found->second) {
    // The payload is JSON text checked by the sender; it goes in as written, keys in order.
    auto message = fmt::format(R"({{"event":{},"id":{},"payload":{}}})", page_json(std::string(event)), listener.id,
                               payload_text);
    GVariantBuilder args;
    g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&args, "{sv}", "handler", g_variant_new_double(static_cast<double>(listener.handler)));
    g_variant_builder_add(&args, "{sv}", "payload", g_variant_new_string(message.c_str()));
    call_page(callback_body, g_variant_builder_end(&args));
  }
}

void PageBridge::on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
  guarded([&] { static_cast<PageBridge*>(self)->on_message(compat::message_value(result)); });
}

// The checks run in order: the message is a string, it carries this page's token, the current
// document is of the pages' origin, and it has a numeric id and a string cmd. The first one that
// fails ends the message with a warning and no reply.
void PageBridge::on_message(JSCValue* value) {
  const auto& label = window_.label();
  // Refusals are logged without the message: it may hold anything the page typed.
  if (!jsc_value_is_string(value)) {
    glyfo_core::log::warn(fmt::format("Refused a malformed page message in window {}.", label));
    return;
  }
  GCharPtr text(jsc_value_to_string(value));
  auto message = glyfo_core::json::parse_bounded(text.get());
  if (!message.is_object() || !message.contains("token") || !message["token"].is_string() ||
      message["token"].get<std::string>() != token_) {
    glyfo_core::log::warn(fmt::format("Refused a page message from a sub-frame of window {}.", label));
    return;
  }
  // The origin is taken from the document now shown, not from the message.
  if (!is_page_origin(current_uri(), app_.page_origin())) {
    glyfo_core::log::warn(fmt::format("Refused a page message from another origin in window {}.", label));
    return;
  }
  if (!message.contains("id") || !message["id"].is_number() || !message.contains("cmd") ||
      !message["cmd"].is_string()) {
    glyfo_core::log::warn(fmt::format("Refused a malformed page message in window {}.", label));
    return;
  }
  auto id = message["id"].get<double>();
  auto command = message["cmd"].get<std::string>();
  // A message without args is given an empty object.
  nlohmann::json args = message.contains("args") ? message["args"] : nlohmann::json::object();
  // The responder captures the current page count, so a reply that arrives after the next document
  // commits is dropped.
  Responder responder(std::make_shared<PageReplySink>(weak_from_this(), page_, id));

  // local_origin is passed as true because the origin was already checked above.
  auto decision = decide_page_command(app_.context().permissions, label, true, command);
  switch (decision.verdict) {
    case Verdict::Denied:
      responder.reject(permission_denied(command, label));
      return;
    case Verdict::NotFound:
      responder.reject(command_not_found(command));
      return;
    case Verdict::Framework:
      handle_layer_command(command, args, responder);
      return;
    case Verdict::Program:
      break;
  }
  // Without a program handler, a program command is answered as not found.
  if (!app_.command_handler) {
    responder.reject(command_not_found(command));
    return;
  }
  Invocation call{command, CommandArgs(command, std::move(args)), label, responder};
  // A handler that returns false does not know the command, and the page is told it was not found.
  bool handled = guarded([&] { return app_.command_handler(app_, call); }, true);
  if (!handled) responder.reject(command_not_found(command));
}

// Each branch answers exactly once, with resolve or reject; a missing or mistyped argument is
// rejected with that argument's error.
void PageBridge::handle_layer_command(const std::string& command, const nlohmann::json& raw,
                                      const Responder& responder) {
  CommandArgs args(command, raw);
  if (command == "plugin:event|listen") {
    auto event = args.string("event");
    if (!event) return responder.reject(event.error());
    auto handler = args.integer("handler");
    if (!handler) return responder.reject(handler.error());
    // Listener ids come from one counter per bridge that starts at 1. page_committed does not
    // reset it, so ids are not reused within a window.
    auto id = next_listener_++;
    listeners_[*event].push_back({id, *handler});
    return responder.resolve(id);
  }
  if (command == "plugin:event|unlisten") {
    auto event = args.string("event");
    if (!event) return responder.reject(event.error());
    auto id = args.integer("eventId");
    if (!id) return responder.reject(id.error());
    // An unknown event name or id still resolves with null.
    if (auto found = listeners_.find(*event); found != listeners_.end()) {
      std::erase_if(found->second, [&](const Listener& l) { return l.id == *id; });
    }
    return responder.resolve(nullptr);
  }
  // The internals script sends this when the primary button is pressed on a drag region outside
  // any control.
  if (command == "plugin:window|start_dragging") {
    auto started = window_.start_dragging();
    if (!started) return responder.reject(started.error());
    return responder.resolve(nullptr);
  }
  if (command == "plugin:window|announce") {
    auto text = args.string("text");
    if (!text) return responder.reject(text.error());
    auto keys = args.integer("keys");
    if (!keys) return responder.reject(keys.error());
    auto said = window_.announce(*text, *keys);
    if (!said) return responder.reject(said.error());
    return responder.resolve(nullptr);
  }
  responder.reject(command_not_found(command));
}

}  // namespace glyfo_desktop::detail
