// The global shortcut through the desktop's GlobalShortcuts portal: a portal session, the
// binding, and the Activated and Deactivated signals as presses.
#include <gio/gio.h>

#include <fmt/format.h>
#include <glyfo_core/expected.hpp>
#include <glyfo_core/log.hpp>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "c_wall.hpp"
#include "gobject_ptr.hpp"
#include "gtk_app.hpp"
#include "main_thread.hpp"
#include "portal_names.hpp"
#include "portal_trigger.hpp"

namespace glyfo_desktop::detail {

namespace {

constexpr const char* shortcuts_interface = "org.freedesktop.portal.GlobalShortcuts";
constexpr const char* registry_interface = "org.freedesktop.host.portal.Registry";
constexpr const char* shortcut_id = "show-picker";
constexpr const char* shortcut_description = "Show the emoji picker";
// The desktop may show a dialog and wait for the user; a call itself must not hang.
constexpr int call_timeout_ms = 30000;

bool is_unknown_method(const GError* error) {
  return g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_INTERFACE) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT);
}

std::string text_of(GVariant* dict, const char* key) {
  const gchar* value = nullptr;
  if (g_variant_lookup(dict, key, "&s", &value) && value) return value;
  if (g_variant_lookup(dict, key, "&o", &value) && value) return value;
  return {};
}

// The xdg-activation token an Activated signal's options carry, where the portal gives one.
std::optional<std::string> activation_token_in(GVariant* parameters) {
  GVariantPtr options(g_variant_get_child_value(parameters, 3));
  const gchar* token = nullptr;
  if (g_variant_lookup(options.get(), "activation_token", "&s", &token) && token && *token) return token;
  return std::nullopt;
}

// The desktop's keys for our shortcut in an a(sa{sv}) list of bound shortcuts.
std::optional<std::string> keys_in(GVariant* shortcuts) {
  GVariantIter iter;
  g_variant_iter_init(&iter, shortcuts);
  const gchar* id = nullptr;
  GVariant* properties = nullptr;
  std::optional<std::string> found;
  while (g_variant_iter_next(&iter, "(&s@a{sv})", &id, &properties)) {
    GVariantPtr owned(properties);
    if (!found && g_strcmp0(id, shortcut_id) == 0) found = text_of(properties, "trigger_description");
  }
  return found;
}

// The portal session and every step towards a bound shortcut. Main thread only. Answers
// from D-Bus find it through a weak pointer: the service may be gone when they arrive.
class PortalCore final : public std::enable_shared_from_this<PortalCore> {
 public:
  PortalCore(AppImpl& app, ShortcutHandler pressed, ShortcutBindingHandler bound, std::string app_id)
      : app_(app), pressed_(std::move(pressed)), bound_(std::move(bound)), app_id_(std::move(app_id)) {}

  ~PortalCore() {
    if (!bus_) return;
    close_session();
    for (guint id : subscriptions_) g_dbus_connection_signal_unsubscribe(bus_.get(), id);
  }

  PortalCore(const PortalCore&) = delete;
  PortalCore& operator=(const PortalCore&) = delete;

  // Asks the desktop to bind `shortcut`, replacing whatever was bound before.
  void bind(Shortcut shortcut) {
    current_ = std::move(shortcut);
    ++generation_;
    close_session();
    if (ready_) {
      create_session();
    } else if (!starting_) {
      // Where the portal was missing or refused, each new registration asks again.
      starting_ = true;
      if (!bus_) {
        connect();
      } else if (!registered_) {
        register_app();
      } else {
        check_portal();
      }
    }
  }

  void unbind() {
    current_.reset();
    ++generation_;
    close_session();
  }

  const std::optional<Shortcut>& current() const noexcept { return current_; }

 private:
  using Step = std::function<void(PortalCore&, GVariant* reply, const GError* error)>;
  using Answer = std::function<void(PortalCore&, guint32 code, GVariant* results)>;

  struct Call {
    std::weak_ptr<PortalCore> core;
    Step step;
  };

  static void call_done(GObject* source, GAsyncResult* result, gpointer data) {
    guarded([&] {
      std::unique_ptr<Call> call(static_cast<Call*>(data));
      GErrorOut error;
      GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out()));
      auto core = call->core.lock();
      if (core) call->step(*core, reply.get(), error.get());
    });
  }

  void call(const char* interface, const char* method, GVariant* parameters, const GVariantType* reply_type,
            Step step, const char* path = portal::path) {
    auto* pending = new Call{weak_from_this(), std::move(step)};
    g_dbus_connection_call(bus_.get(), portal::service, path, interface, method, parameters, reply_type,
                           G_DBUS_CALL_FLAGS_NONE, call_timeout_ms, nullptr, &PortalCore::call_done, pending);
  }

  void connect() {
    auto* pending = new Call{weak_from_this(), {}};
    g_bus_get(
        G_BUS_TYPE_SESSION, nullptr,
        [](GObject*, GAsyncResult* result, gpointer data) {
          guarded([&] {
            std::unique_ptr<Call> call(static_cast<Call*>(data));
            GErrorOut error;
            auto bus = adopt(g_bus_get_finish(result, error.out()));
            auto core = call->core.lock();
            if (!core) return;
            if (!bus) return core->fail(fmt::format("there is no session bus ({})", error.message()), true);
            core->bus_ = std::move(bus);
            core->register_app();
          });
        },
        pending);
  }

  // A program outside a sandbox is known to the portal only by what it says it is, and only
  // before its first portal call on this connection.
  void register_app() {
    call(registry_interface, "Register", g_variant_new("(sa{sv})", app_id_.c_str(), nullptr), nullptr,
         [](PortalCore& core, GVariant*, const GError* error) {
           // Asked again next time only when the portal could not be reached at all.
           core.registered_ = !error || !g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN);
           if (error && !is_unknown_method(error)) {
             glyfo_core::log::info(fmt::format("The desktop portal did not take the application id: {}",
                                               error->message ? error->message : "unknown error"));
           }
           core.check_portal();
         });
  }

  void check_portal() {
    call("org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", shortcuts_interface, "version"),
         G_VARIANT_TYPE("(v)"), [](PortalCore& core, GVariant*, const GError* error) {
           if (error) {
             return core.fail(fmt::format("the desktop portal offers no global shortcuts ({})",
                                          error->message ? error->message : "unknown error"),
                              true);
           }
           core.subscribe();
           core.starting_ = false;
           core.ready_ = true;
           if (core.current_) core.create_session();
         });
  }

  void subscribe() {
    if (!subscriptions_.empty()) return;
    auto signal = [this](const char* interface, const char* member, GDBusSignalCallback callback) {
      subscriptions_.push_back(g_dbus_connection_signal_subscribe(
          bus_.get(), portal::service, interface, member, nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, callback,
          new std::weak_ptr<PortalCore>(weak_from_this()),
          [](gpointer data) { delete static_cast<std::weak_ptr<PortalCore>*>(data); }));
    };
    signal("org.freedesktop.portal.Request", "Response", &PortalCore::on_signal);
    signal(shortcuts_interface, "Activated", &PortalCore::on_signal);
    signal(shortcuts_interface, "Deactivated", &PortalCore::on_signal);
    signal(shortcuts_interface, "ShortcutsChanged", &PortalCore::on_signal);
  }

  static void on_signal(GDBusConnection*, const gchar*, const gchar* path, const gchar*, const gchar* member,
                        GVariant* parameters, gpointer data) {
    guarded([&] {
      auto core = static_cast<std::weak_ptr<PortalCore>*>(data)->lock();
      if (core) core->signal(path ? path : "", member ? member : "", parameters);
    });
  }

  void signal(const std::string& path, std::string_view member, GVariant* parameters) {
    if (member == "Response") {
      if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) return;
      auto waiting = requests_.find(path);
      if (waiting == requests_.end()) return;
      auto answer = std::move(waiting->second);
      requests_.erase(waiting);
      guint32 code = 0;
      GVariant* results = nullptr;
      g_variant_get(parameters, "(u@a{sv})", &code, &results);
      GVariantPtr owned(results);
      answer(*this, code, results);
      return;
    }
    if (member == "ShortcutsChanged") {
      if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(oa(sa{sv}))"))) return;
      const gchar* session = nullptr;
      GVariant* shortcuts = nullptr;
      g_variant_get(parameters, "(&o@a(sa{sv}))", &session, &shortcuts);
      GVariantPtr owned(shortcuts);
      if (session_.empty() || session_ != session) return;
      auto keys = keys_in(shortcuts);
      if (!keys) return;
      // Before the binding's answer: kept for a portal whose answer names no keys.
      if (!bound_session_) {
        announced_keys_ = std::move(keys);
        return;
      }
      report_bound(*keys);
      return;
    }
    bool pressed = member == "Activated";
    if (!pressed && member != "Deactivated") return;
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(osta{sv})"))) return;
    const gchar* session = nullptr;
    const gchar* id = nullptr;
    g_variant_get_child(parameters, 0, "&o", &session);
    g_variant_get_child(parameters, 1, "&s", &id);
    if (!bound_session_ || session_ != session || g_strcmp0(id, shortcut_id) != 0 || !current_) return;
    auto shortcut = *current_;
    auto state = pressed ? ShortcutState::Pressed : ShortcutState::Released;
    // A compositor that guards the keyboard grants it to a window the press brings up only
    // with the token the desktop gave for that press; the window's focus request sends it.
    auto token = pressed ? activation_token_in(parameters) : std::nullopt;
    if (!token) {
      if (pressed_) pressed_(app_, shortcut, state);
      return;
    }
    app_.activation_token = token;
    if (pressed_) pressed_(app_, shortcut, state);
    // It was for this press alone: one left unused (the press hid the picker) must not go
    // with a later, unrelated focus request, which GTK would otherwise ask a fresh one for.
    if (app_.activation_token == token) app_.activation_token.reset();
  }

  // The Request object a call with this token will answer on; its Response must be awaited
  // before the call goes out, or a quick answer is missed.
  std::string request_path(const std::string& token) const {
    std::string sender = g_dbus_connection_get_unique_name(bus_.get());
    if (!sender.empty() && sender.front() == ':') sender.erase(0, 1);
    for (char& c : sender) {
      if (c == '.') c = '_';
    }
    return fmt::format("{}/request/{}/{}", portal::path, sender, token);
  }

  // Sends a portal call whose outcome comes as a Response signal.
  void request(const char* method, const std::string& token, GVariant* parameters, Answer answer) {
    auto expected = request_path(token);
    requests_[expected] = answer;
    auto generation = generation_;
    call(shortcuts_interface, method, parameters, G_VARIANT_TYPE("(o)"),
         [expected, answer, generation, method](PortalCore& core, GVariant* reply, const GError* error) {
           if (error) {
             core.requests_.erase(expected);
             // The portal went away: once it is back it must learn who we are again.
             if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
                 g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER)) {
               core.ready_ = false;
               core.registered_ = false;
             }
             if (generation == core.generation_) {
               core.fail(fmt::format("the desktop portal refused {} ({})", method,
                                     error->message ? error->message : "unknown error"));
             }
             return;
           }
           // Portals older than the handle_token option answer on a path of their own.
           const gchar* handle = nullptr;
           g_variant_get(reply, "(&o)", &handle);
           if (handle && expected != handle) {
             core.requests_.erase(expected);
             core.requests_[handle] = answer;
           }
         });
  }

  std::string next_token() { return fmt::format("glyfo{}", ++tokens_); }

  // The shortcuts to bind, as an a(sa{sv}) value.
  GVariant* shortcuts_value() const {
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&properties, "{sv}", "description", g_variant_new_string(shortcut_description));
    g_variant_builder_add(&properties, "{sv}", "preferred_trigger",
                          g_variant_new_string(portal_trigger(*current_).c_str()));
    GVariantBuilder shortcuts;
    g_variant_builder_init(&shortcuts, G_VARIANT_TYPE("a(sa{sv})"));
    g_variant_builder_add(&shortcuts, "(sa{sv})", shortcut_id, &properties);
    return g_variant_builder_end(&shortcuts);
  }

  void create_session() {
    auto generation = generation_;
    auto token = next_token();
    announced_keys_.reset();
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    g_variant_builder_add(&options, "{sv}", "session_handle_token", g_variant_new_string(next_token().c_str()));
    // An earlier form of the interface (KDE Plasma 5.27) takes the shortcuts here and
    // nowhere else; later ones pass over the option and take them from BindShortcuts.
    g_variant_builder_add(&options, "{sv}", "shortcuts", shortcuts_value());
    request("CreateSession", token, g_variant_new("(a{sv})", &options),
            [generation](PortalCore& core, guint32 code, GVariant* results) {
              auto session = text_of(results, "session_handle");
              if (generation != core.generation_) {
                if (code == 0 && !session.empty()) core.close(session);
                return;
              }
              if (code != 0 || session.empty()) {
                return core.fail(fmt::format("the desktop did not open a shortcut session (response {})", code));
              }
              core.session_ = session;
              GVariantPtr bound(g_variant_lookup_value(results, "shortcuts", G_VARIANT_TYPE("a(sa{sv})")));
              if (auto keys = bound ? keys_in(bound.get()) : std::nullopt) core.announced_keys_ = std::move(keys);
              core.bind_shortcut();
            });
  }

  void bind_shortcut() {
    auto generation = generation_;
    auto token = next_token();
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    request("BindShortcuts", token,
            g_variant_new("(o@a(sa{sv})sa{sv})", session_.c_str(), shortcuts_value(), "", &options),
            [generation](PortalCore& core, guint32 code, GVariant* results) {
              if (generation != core.generation_) return;
              if (code != 0) return core.fail(fmt::format("the desktop refused the shortcut (response {})", code));
              GVariantPtr bound(g_variant_lookup_value(results, "shortcuts", G_VARIANT_TYPE("a(sa{sv})")));
              auto keys = bound ? keys_in(bound.get()) : std::nullopt;
              // The earlier form answers with an empty list: the keys came with the session
              // or with ShortcutsChanged.
              if (!keys) keys = std::move(core.announced_keys_);
              if (!keys) return core.fail("the desktop bound no keys to the shortcut");
              core.bound_session_ = true;
              core.report_bound(*keys);
            });
  }

  void close(const std::string& session) {
    if (!bus_) return;
    g_dbus_connection_call(bus_.get(), portal::service, session.c_str(), "org.freedesktop.portal.Session", "Close",
                           nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, call_timeout_ms, nullptr, nullptr, nullptr);
  }

  void close_session() {
    if (!session_.empty()) close(session_);
    session_.clear();
    bound_session_ = false;
    announced_keys_.reset();
  }

  void fail(std::string reason, bool unavailable = false) {
    starting_ = false;
    close_session();
    if (!current_) return;
    glyfo_core::log::warn(fmt::format("The shortcut {} is not bound: {}.", current_->text(), reason));
    ShortcutBinding binding;
    binding.requested = current_->text();
    binding.reason = std::move(reason);
    binding.unavailable = unavailable;
    if (bound_) bound_(app_, binding);
  }

  void report_bound(const std::string& keys) {
    if (!current_) return;
    ShortcutBinding binding;
    binding.requested = current_->text();
    binding.bound = true;
    binding.keys = keys;
    if (!keys.empty()) binding.keys_as_shortcut = shortcut_from_trigger(keys);
    if (bound_) bound_(app_, binding);
  }

  AppImpl& app_;
  ShortcutHandler pressed_;
  ShortcutBindingHandler bound_;
  std::string app_id_;
  GObjectPtr<GDBusConnection> bus_;
  std::vector<guint> subscriptions_;
  std::map<std::string, Answer> requests_;  // Response awaited, by Request object path
  std::optional<Shortcut> current_;
  std::string session_;
  bool bound_session_ = false;
  std::optional<std::string> announced_keys_;  // named before BindShortcuts answered
  bool starting_ = false;    // finding the bus and the portal
  bool registered_ = false;  // the application id was offered to the portal's registry
  bool ready_ = false;       // the portal offers global shortcuts
  std::uint64_t generation_ = 0;
  std::uint64_t tokens_ = 0;
};

class PortalShortcuts final : public GlobalShortcut {
 public:
  PortalShortcuts(AppImpl& app, ShortcutHandler pressed, ShortcutBindingHandler bound, std::string app_id)
      : core_(std::make_shared<PortalCore>(app, std::move(pressed), std::move(bound), std::move(app_id))) {}

  ~PortalShortcuts() override {
    // The session and the signal subscriptions belong to the main thread.
    auto core = std::move(core_);
    if (on_main_thread()) return;
    post_to_main([core = std::move(core)]() mutable { core.reset(); });
  }

  Result<void> register_shortcut(std::string_view text) override {
    return call_on_main([this, text = std::string(text)]() -> Result<void> {
      auto parsed = parse_shortcut(text);
      GLYFO_RETURN_IF_ERROR(parsed);
      core_->bind(std::move(*parsed));
      return {};
    });
  }

  Result<void> unregister_shortcut(const Shortcut& shortcut) override {
    return call_on_main([this, shortcut]() -> Result<void> {
      if (!core_->current() || !(*core_->current() == shortcut)) {
        return std::unexpected(std::string("That shortcut is not registered."));
      }
      core_->unbind();
      return {};
    });
  }

  bool is_registered(const Shortcut& shortcut) override {
    auto answer = call_on_main(
        [this, shortcut]() -> Result<bool> { return core_->current() && *core_->current() == shortcut; });
    return answer && *answer;
  }

  void unregister_all() override {
    (void)call_on_main([this]() -> Result<void> {
      core_->unbind();
      return {};
    });
  }

 private:
  std::shared_ptr<PortalCore> core_;
};

}  // namespace

std::unique_ptr<GlobalShortcut> make_portal_shortcuts(AppImpl& app, ShortcutHandler pressed,
                                                      ShortcutBindingHandler bound) {
  return std::make_unique<PortalShortcuts>(app, std::move(pressed), std::move(bound),
                                           app.context().config.identifier);
}

}  // namespace glyfo_desktop::detail
