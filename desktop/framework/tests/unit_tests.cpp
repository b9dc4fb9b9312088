// Pure parts of the desktop layer: shortcut text, page permissions, argument reading,
// answers, the page internals script and the run time. No display needed.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <glyfo_core/shortcut.hpp>

#include "glyfo_desktop/ipc.hpp"
#include "glyfo_desktop/runtime.hpp"
#include "glyfo_desktop/shortcut.hpp"
#include "gtk_app.hpp"
#include "layer_shell.hpp"
#include "page_script.hpp"
#include "permissions.hpp"
#include "portal_trigger.hpp"

// Last: Xlib defines macros (None, Bool) that clash with the test framework's names.
#include <X11/Xlib.h>

namespace gd = glyfo_desktop;

namespace {

// Every key name the shortcut text may use, with the X keysym name it must reach. The
// oracle is Xlib's own name table, not our constants.
struct KeyCase {
  const char* name;
  const char* x_name;
};

const KeyCase key_cases[] = {
    {"Up", "Up"},           {"Down", "Down"},           {"Left", "Left"},
    {"Right", "Right"},     {"Home", "Home"},           {"End", "End"},
    {"PageUp", "Prior"},    {"PageDown", "Next"},       {"Tab", "Tab"},
    {"Space", "space"},     {"Enter", "Return"},        {"Delete", "Delete"},
    {"Backspace", "BackSpace"}, {"Comma", "comma"},     {"Period", "period"},
    {"Slash", "slash"},     {"Semicolon", "semicolon"}, {"Quote", "apostrophe"},
    {"Minus", "minus"},     {"Equal", "equal"},         {"Backquote", "grave"},
    {"Backslash", "backslash"}, {"BracketLeft", "bracketleft"}, {"BracketRight", "bracketright"},
};

std::string x_name_of(std::uint32_t keysym) {
  const char* name = XKeysymToString(keysym);
  return name ? name : "?";
}

// Every key a shortcut may use: letters, digits, F-keys and the named ones.
std::vector<std::string> every_key() {
  std::vector<std::string> keys;
  for (char c = 'A'; c <= 'Z'; ++c) keys.emplace_back(1, c);
  for (char c = '0'; c <= '9'; ++c) keys.emplace_back(1, c);
  for (int n = 1; n <= 20; ++n) keys.push_back("F" + std::to_string(n));
  for (const auto& c : key_cases) keys.emplace_back(c.name);
  return keys;
}

}  // namespace

// The portal wants xkbcommon names, which are the X keysym names: Xlib's table is the oracle
// that each trigger names the very key the shortcut means.
TEST(PortalTrigger, NamesTheSameKeyAndModifiers) {
  for (const auto& key : every_key()) {
    auto parsed = gd::parse_shortcut("Control+Alt+Shift+Super+" + key);
    ASSERT_TRUE(parsed) << key;
    auto trigger = gd::detail::portal_trigger(*parsed);
    const std::string modifiers = "CTRL+ALT+SHIFT+LOGO+";
    ASSERT_EQ(trigger.substr(0, modifiers.size()), modifiers) << trigger;
    auto key_part = trigger.substr(modifiers.size());
    EXPECT_EQ(XStringToKeysym(key_part.c_str()), parsed->keysym) << key << " became " << key_part;
    // What the portal is asked for reads back as the same shortcut.
    EXPECT_EQ(gd::detail::shortcut_from_trigger(trigger), parsed->text()) << trigger;
  }
  struct Case {
    const char* shortcut;
    const char* trigger;
  };
  for (const auto& c : std::vector<Case>{{"Control+Shift+Super+E", "CTRL+SHIFT+LOGO+e"},
                                         {"Alt+F12", "ALT+F12"},
                                         {"Alt+F07", "ALT+F7"},
                                         {"Control+PageDown", "CTRL+Page_Down"},
                                         {"Super+Enter", "LOGO+Return"}}) {
    auto parsed = gd::parse_shortcut(c.shortcut);
    ASSERT_TRUE(parsed) << c.shortcut;
    EXPECT_EQ(gd::detail::portal_trigger(*parsed), c.trigger);
  }
}

// Each desktop describes the keys it bound in its own words.
TEST(PortalTrigger, ReadsTheDesktopsDescriptionsOfKeys) {
  struct Case {
    const char* description;
    std::optional<std::string> shortcut;
  };
  for (const auto& c : std::vector<Case>{
           {"Ctrl+Shift+Super+E", "Control+Shift+Super+E"},
           {"Meta+Ctrl+Shift+E", "Control+Shift+Super+E"},
           {"Ctrl + Alt + Page_Up", "Control+Alt+PageUp"},
           {"Shift+Logo+space", "Shift+Super+Space"},
           {"Alt+Prior", "Alt+PageUp"},
           {"Ctrl+F13", "Control+F13"},
           {"Super+period", "Super+Period"},
           {"Hyper+E", std::nullopt},     // a modifier we cannot name
           {"Ctrl+Escape", std::nullopt},  // a key a shortcut here cannot use
           {"Ctrl+F21", std::nullopt},
           {"Ctrl+", std::nullopt},
           {"", std::nullopt},
       }) {
    EXPECT_EQ(gd::detail::shortcut_from_trigger(c.description), c.shortcut) << c.description;
  }
}

TEST(ShortcutText, EveryNamedKeyReachesItsKeysym) {
  for (const auto& c : key_cases) {
    auto parsed = gd::parse_shortcut(std::string("Control+") + c.name);
    ASSERT_TRUE(parsed) << c.name << ": " << parsed.error();
    EXPECT_EQ(x_name_of(parsed->keysym), c.x_name) << c.name;
    EXPECT_EQ(parsed->key, c.name);
  }
}

TEST(ShortcutText, LettersDigitsAndFunctionKeys) {
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    auto parsed = gd::parse_shortcut(std::string("Super+") + letter);
    ASSERT_TRUE(parsed) << letter;
    // The unshifted symbol, which is what the key code maps to.
    EXPECT_EQ(x_name_of(parsed->keysym), std::string(1, static_cast<char>(letter - 'A' + 'a')));
  }
  for (char digit = '0'; digit <= '9'; ++digit) {
    auto parsed = gd::parse_shortcut(std::string("Alt+") + digit);
    ASSERT_TRUE(parsed) << digit;
    EXPECT_EQ(x_name_of(parsed->keysym), std::string(1, digit));
  }
  for (int n = 1; n <= 20; ++n) {
    auto parsed = gd::parse_shortcut("Control+F" + std::to_string(n));
    ASSERT_TRUE(parsed) << n;
    EXPECT_EQ(x_name_of(parsed->keysym), "F" + std::to_string(n));
  }
  auto padded = gd::parse_shortcut("Control+F01");
  ASSERT_TRUE(padded);
  EXPECT_EQ(x_name_of(padded->keysym), "F1");
  EXPECT_EQ(padded->key, "F01");
}

TEST(ShortcutText, ModifiersAndCanonicalText) {
  auto parsed = gd::parse_shortcut(" Super + Shift+Control +E ");
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(parsed->modifiers, (gd::Modifiers{.control = true, .alt = false, .shift = true, .super = true}));
  EXPECT_EQ(parsed->text(), "Control+Shift+Super+E");

  auto all = gd::parse_shortcut("Alt+Alt+Shift+Control+Super+BracketLeft");
  ASSERT_TRUE(all);
  EXPECT_EQ(all->text(), "Control+Alt+Shift+Super+BracketLeft");
  // Same keys, different spelling: the same shortcut.
  EXPECT_EQ(*gd::parse_shortcut("Shift+Control+E"), *gd::parse_shortcut("Control+Shift+E"));
  EXPECT_FALSE(*gd::parse_shortcut("Control+E") == *gd::parse_shortcut("Control+Shift+E"));
}

TEST(ShortcutText, RefusesWhatNoKeyboardCanPress) {
  const char* refused[] = {
      "",          "   ",           "Control+",     "Control++E",   "+E",        "Control+e",
      "control+E", "Ctrl+E",        "Command+E",    "Control+F0",   "Control+F21", "Control+F300",
      "Control+F-1", "Control+Escape", "Control+Insert", "Control+,", "Control+F+1", "Control+Shift",
      "Control+EE",
  };
  for (const char* text : refused) {
    auto parsed = gd::parse_shortcut(text);
    EXPECT_FALSE(parsed) << '"' << text << '"';
    if (!parsed) {
      EXPECT_FALSE(parsed.error().empty());
    }
  }
}

// The core decides which shortcut texts the user may save; every one of them must be
// something this layer can grab.
TEST(ShortcutText, AgreesWithTheCoreRules) {
  namespace core = glyfo_core::shortcut;
  ASSERT_EQ(core::NAMED_KEYS.size(), std::size(key_cases));
  for (auto name : core::key_names()) {
    auto text = "Control+Alt+Shift+Super+" + std::string(name);
    auto parsed = gd::parse_shortcut(text);
    ASSERT_TRUE(parsed) << text;
    EXPECT_EQ(parsed->text(), *core::check(text)) << text;
  }
  const char* texts[] = {"Control+Shift+Super+E", "Super + Shift + E", "Alt+F01", "Control+F20", "Control+F21",
                         "Control+e", "Shift+Alt+Alt+Slash", "Control+Escape", "Control++E", "Control+",
                         "Option+E", "Control+F+1", ""};
  for (const char* text : texts) {
    auto checked = core::check(text);
    auto parsed = gd::parse_shortcut(text);
    if (checked) {
      ASSERT_TRUE(parsed) << text;
      EXPECT_EQ(parsed->text(), *checked) << text;
    } else if (checked.error() == core::KEY_NOT_ALLOWED) {
      EXPECT_FALSE(parsed) << text;
    }
  }
}

namespace {

std::vector<gd::PermissionGrant> app_grant() {
  return {{.identifier = "default",
           .windows = {"picker", "settings"},
           .permissions = {gd::Permission::CoreDefault, gd::Permission::AllowStartDragging}}};
}

}  // namespace

TEST(PagePermissions, Decisions) {
  using gd::detail::Verdict;
  auto grants = app_grant();
  struct Case {
    const char* window;
    bool local;
    const char* command;
    Verdict expected;
  };
  const Case cases[] = {
      {"picker", true, "find", Verdict::Program},
      {"settings", true, "set_settings", Verdict::Program},
      {"picker", true, "plugin:event|listen", Verdict::Framework},
      {"settings", true, "plugin:event|unlisten", Verdict::Framework},
      {"picker", true, "plugin:window|start_dragging", Verdict::Framework},
      // The services the program keeps to itself, whatever a grant says.
      {"picker", true, "plugin:opener|open_url", Verdict::Denied},
      {"picker", true, "plugin:opener|reveal_item_in_dir", Verdict::Denied},
      {"settings", true, "plugin:global-shortcut|register", Verdict::Denied},
      {"settings", true, "plugin:updater|check", Verdict::Denied},
      {"settings", true, "plugin:updater|", Verdict::Denied},
      // A window outside the grant, or a page from elsewhere.
      {"other", true, "plugin:event|listen", Verdict::Denied},
      {"picker", false, "plugin:event|listen", Verdict::Denied},
      // Names the layer does not have, and near misses of ones it has.
      {"picker", true, "plugin:event|listen_all", Verdict::NotFound},
      {"picker", true, "plugin:fs|read_file", Verdict::NotFound},
      {"picker", true, "plugin:Event|listen", Verdict::NotFound},
      // Nothing a page asks for: the version comes with the model, and only the program emits.
      {"picker", true, "plugin:event|emit", Verdict::NotFound},
      {"settings", true, "plugin:app|version", Verdict::NotFound},
  };
  for (const auto& c : cases) {
    auto decision = gd::detail::decide_page_command(grants, c.window, c.local, c.command);
    EXPECT_EQ(decision.verdict, c.expected) << c.window << " " << c.command;
  }
  // Without the drag permission, the drag is refused.
  auto no_drag = grants;
  no_drag[0].permissions = {gd::Permission::CoreDefault};
  EXPECT_EQ(gd::detail::decide_page_command(no_drag, "picker", true, "plugin:window|start_dragging").verdict,
            Verdict::Denied);
}

TEST(PagePermissions, PageOrigin) {
  struct Case {
    const char* uri;
    const char* origin;
    const char* page;  // the page it shows, or null when it is not of the origin
  };
  const Case cases[] = {
      {"glyfo://localhost/index.html", "glyfo://localhost", "index.html"},
      {"glyfo://localhost/settings.html#ai", "glyfo://localhost", "settings.html"},
      {"glyfo://localhost/index.html?a=1#b", "glyfo://localhost", "index.html"},
      {"glyfo://localhost/", "glyfo://localhost", ""},
      {"glyfo://localhost", "glyfo://localhost", nullptr},
      {"glyfo://localhost.example.com/index.html", "glyfo://localhost", nullptr},
      {"glyfo://localhost:8080/index.html", "glyfo://localhost", nullptr},
      {"http://localhost/index.html", "glyfo://localhost", nullptr},
      {"about:blank", "glyfo://localhost", nullptr},
      {"", "glyfo://localhost", nullptr},
      {"http://127.0.0.1:1441/index.html", "http://127.0.0.1:1441", "index.html"},
      {"http://127.0.0.1:14410/index.html", "http://127.0.0.1:1441", nullptr},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(gd::detail::is_page_origin(c.uri, c.origin), c.page != nullptr) << c.uri;
    const auto page = gd::detail::page_of(c.uri, c.origin);
    EXPECT_EQ(page, c.page ? std::optional<std::string_view>(c.page) : std::nullopt) << c.uri;
  }
}

TEST(PagePermissions, PageAddresses) {
  struct Case {
    std::optional<std::string> dev_url;
    const char* path;
    const char* url;
  };
  const Case cases[] = {
      {std::nullopt, "index.html", "glyfo://localhost/index.html"},
      {std::nullopt, "/settings.html#ai", "glyfo://localhost/settings.html#ai"},
      {std::nullopt, "settings.html#", "glyfo://localhost/settings.html#"},
      // A development build loads the same paths from the front end's dev server.
      {"http://127.0.0.1:1441/", "index.html", "http://127.0.0.1:1441/index.html"},
      {"http://127.0.0.1:1441", "settings.html#shortcut", "http://127.0.0.1:1441/settings.html#shortcut"},
  };
  for (const auto& c : cases) {
    gd::Context context;
    context.config.dev_url = c.dev_url;
    gd::detail::AppImpl app(context);
    EXPECT_EQ(app.page_url(c.path), c.url);
    EXPECT_TRUE(gd::detail::is_page_origin(app.page_url(c.path), app.page_origin())) << c.url;
  }
}

TEST(CommandArguments, ReadersAndTheirErrors) {
  gd::CommandArgs args("copy", {{"spelling", "👍🏽"}, {"what", 3}, {"section", nullptr}, {"settings", {{"a", 1}}}});
  EXPECT_EQ(*args.string("spelling"), "👍🏽");
  EXPECT_EQ(args.string("what").error(), "invalid args `what` for command `copy`: expected a string, found a number");
  EXPECT_EQ(args.string("missing").error(),
            "invalid args `missing` for command `copy`: command copy missing required key missing");
  EXPECT_EQ(*args.optional_string("section"), std::nullopt);
  EXPECT_EQ(*args.optional_string("absent"), std::nullopt);
  EXPECT_FALSE(args.optional_string("what"));
  EXPECT_EQ((*args.object("settings"))["a"], 1);
  EXPECT_FALSE(args.object("spelling"));
  EXPECT_EQ(*args.integer("what"), 3);
  // Keys match exactly.
  EXPECT_FALSE(args.string("Spelling"));

  // Texts are measured in bytes of UTF-8: "👍🏽" is eight.
  EXPECT_EQ(*args.string("spelling", 8), "👍🏽");
  EXPECT_EQ(args.string("spelling", 7).error(),
            "invalid args `spelling` for command `copy`: expected a string of at most 7 bytes, found 8 bytes");
  const std::string limit(gd::DEFAULT_MAX_TEXT_BYTES, 'a');
  gd::CommandArgs sized("open_settings", {{"at", limit}, {"past", limit + "a"}, {"section", "about"}});
  EXPECT_TRUE(sized.string("at"));
  EXPECT_TRUE(sized.optional_string("at"));
  EXPECT_FALSE(sized.string("past")) << "a limit holds without being asked for";
  EXPECT_FALSE(sized.optional_string("past"));
  EXPECT_EQ(*sized.optional_string("section", 5), "about");
  EXPECT_EQ(sized.optional_string("section", 4).error(),
            "invalid args `section` for command `open_settings`: expected a string of at most 4 bytes, found 5 bytes");

  gd::CommandArgs provider("list_models", {{"provider", "openai"}});
  EXPECT_EQ(provider.one_of("provider", {"anthropic", "vek"}).error(),
            "invalid args `provider` for command `list_models`: unknown variant `openai`, expected one of "
            "`anthropic`, `vek`");
  gd::CommandArgs good("list_models", {{"provider", "vek"}});
  EXPECT_EQ(*good.one_of("provider", {"anthropic", "vek"}), "vek");

  // A call without an argument object reads as one without the key.
  gd::CommandArgs none("find", nullptr);
  EXPECT_EQ(none.string("text").error(), "invalid args `text` for command `find`: command find missing required key text");
  EXPECT_EQ(*none.optional_string("section"), std::nullopt);
}

namespace {

struct RecordingSink final : gd::ReplySink {
  void deliver(bool ok, nlohmann::json value) noexcept override {
    answers.push_back({ok, std::move(value)});
  }
  std::vector<std::pair<bool, nlohmann::json>> answers;
};

}  // namespace

TEST(CommandAnswers, OnlyTheFirstCountsAndNoCallIsLeftHanging) {
  auto sink = std::make_shared<RecordingSink>();
  {
    gd::Responder responder(sink);
    auto copy = responder;
    copy.resolve("first");
    responder.reject("second");
    EXPECT_TRUE(responder.answered());
  }
  ASSERT_EQ(sink->answers.size(), 1u);
  EXPECT_TRUE(sink->answers[0].first);
  EXPECT_EQ(sink->answers[0].second, "first");

  auto dropped = std::make_shared<RecordingSink>();
  { gd::Responder responder(dropped); }
  ASSERT_EQ(dropped->answers.size(), 1u);
  EXPECT_FALSE(dropped->answers[0].first);
  EXPECT_TRUE(dropped->answers[0].second.is_string());
}

TEST(CommandAnswers, JsonTextKeepsItsOrderOrIsRefused) {
  struct TextSink final : gd::ReplySink {
    void deliver(bool ok, nlohmann::json value) noexcept override { values.push_back({ok, std::move(value)}); }
    void deliver_text(bool ok, std::string text) noexcept override { texts.push_back({ok, std::move(text)}); }
    std::vector<std::pair<bool, nlohmann::json>> values;
    std::vector<std::pair<bool, std::string>> texts;
  };
  auto sink = std::make_shared<TextSink>();
  gd::Responder(sink).resolve_json(R"({"z":1,"a":2})");
  gd::Responder(sink).reject_json(R"({"kind":"noKey","message":"x"})");
  gd::Responder(sink).resolve_json("{not json");
  ASSERT_EQ(sink->texts.size(), 2u);
  EXPECT_EQ(sink->texts[0], (std::pair<bool, std::string>{true, R"({"z":1,"a":2})"}));
  EXPECT_FALSE(sink->texts[1].first);
  ASSERT_EQ(sink->values.size(), 1u);
  EXPECT_FALSE(sink->values[0].first);
  EXPECT_EQ(sink->values[0].second, "The command's answer was not JSON.");

  // A sink that only knows values (a test double) still gets the value.
  auto plain = std::make_shared<RecordingSink>();
  gd::Responder(plain).resolve_json(R"([1,"two"])");
  ASSERT_EQ(plain->answers.size(), 1u);
  EXPECT_EQ(plain->answers[0].second, nlohmann::json::parse(R"([1,"two"])"));
}

TEST(PageInternals, ScriptShape) {
  auto token = gd::detail::new_page_token();
  EXPECT_EQ(token.size(), 32u);
  EXPECT_NE(token, gd::detail::new_page_token());
  auto script = gd::detail::internals_script(token);
  EXPECT_NE(script.find("'" + token + "'"), std::string::npos);
  EXPECT_EQ(script.find("@TOKEN@"), std::string::npos);
  for (const char* part : {"__GLYFO_INTERNALS__", "Object.freeze", "writable: false", "configurable: false",
                           "messageHandlers", "invoke:", "registerCallback:", "unregisterCallback:", "runCallback:",
                           "data-glyfo-drag-region", "plugin:window|start_dragging"}) {
    EXPECT_NE(script.find(part), std::string::npos) << part;
  }
  // The token is the only thing spliced into the script; anything else is refused.
  EXPECT_THROW(gd::detail::internals_script("abc'; alert(1); '"), std::invalid_argument);
  // What native code runs in the page takes its data as arguments, never as spliced text.
  EXPECT_NE(std::string(gd::detail::answer_body).find("JSON.parse(payload)"), std::string::npos);
  EXPECT_NE(std::string(gd::detail::callback_body).find("JSON.parse(payload)"), std::string::npos);
}

TEST(AsyncRuntime, BlockingWorkValuesFailuresAndCancellation) {
  gd::AsyncRuntime runtime(2, 1);
  EXPECT_EQ(*runtime.spawn_blocking([] { return 41 + 1; }).wait(), 42);

  auto failed = runtime.spawn_blocking([]() -> int { throw std::runtime_error("boom"); }).wait();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "The task ended without a result.");

  // A continuation sees the outcome on the finishing thread.
  std::promise<std::string> seen;
  runtime.spawn_blocking([] { return std::string("later"); }).then([&](auto outcome) {
    seen.set_value(outcome ? *outcome : "failed");
  });
  EXPECT_EQ(seen.get_future().get(), "later");

  // Tasks on the workers wait for blocking work without blocking each other.
  std::promise<int> from_task;
  runtime.spawn([&] { from_task.set_value(*runtime.spawn_blocking([] { return 7; }).wait()); });
  EXPECT_EQ(from_task.get_future().get(), 7);

  // Work still queued when the run time shuts down ends without a result.
  std::promise<void> release;
  auto gate = release.get_future().share();
  std::promise<void> started;
  auto busy_started = started.get_future();
  auto busy = runtime.spawn_blocking([gate, &started] {
    started.set_value();
    gate.wait();
    return 1;
  });
  // Only work a worker has already taken up is finished by the shutdown.
  busy_started.wait();
  auto queued = runtime.spawn_blocking([] { return 2; });
  std::thread closer([&] { runtime.shutdown(); });
  // The busy job holds the only thread, so the queued one can only end by being dropped,
  // which the shutdown does as it begins. Released before that, the thread would take it up:
  // a fixed pause here failed on a loaded machine.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!queued.is_finished() && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  release.set_value();
  closer.join();
  const auto busy_outcome = busy.wait();
  ASSERT_TRUE(busy_outcome);
  EXPECT_EQ(*busy_outcome, 1);
  EXPECT_FALSE(queued.wait());
  // After shutdown, new work ends without a result at once.
  EXPECT_FALSE(runtime.spawn_blocking([] { return 3; }).wait());
}

TEST(DisplayChoice, WaylandOnlyInAWaylandSessionAndTheLauncherTokenTravels) {
  using glyfo_desktop::detail::allowed_backends;
  using glyfo_desktop::detail::launch_token;
  // An X11 session never has GTK look for a compositor; a Wayland one falls back to X11.
  EXPECT_EQ(allowed_backends(std::nullopt), "x11");
  EXPECT_EQ(allowed_backends(""), "x11");
  EXPECT_EQ(allowed_backends("wayland-1"), "wayland,x11");

  struct Case {
    std::optional<std::string_view> xdg;
    std::optional<std::string_view> startup;
    std::optional<std::string> token;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, std::nullopt},
      {"", "", std::nullopt},
      {"wl-token", std::nullopt, "wl-token"},
      {std::nullopt, "x11-id_TIME42", "x11-id_TIME42"},
      {"wl-token", "x11-id_TIME42", "wl-token"},  // the Wayland launcher's is the newer kind
      {"", "x11-id_TIME42", "x11-id_TIME42"},
  };
  for (const auto& c : cases) EXPECT_EQ(launch_token(c.xdg, c.startup), c.token);
}

TEST(PanelPlacement, CentredAQuarterOfTheFreeHeightDownTruncatedTowardZero) {
  using glyfo_desktop::PhysicalPosition;
  using glyfo_desktop::PhysicalRect;
  using glyfo_desktop::PhysicalSize;
  struct Case {
    PhysicalRect area;
    PhysicalSize size;
    PhysicalPosition expected;
  };
  for (const auto& c : std::vector<Case>{
           {{{0, 0}, {1920, 1080}}, {380, 480}, {770, 150}},
           {{{0, 74}, {3024, 1890}}, {760, 960}, {1132, 306}},       // 930 / 4 = 232.5 -> 232
           {{{0, 0}, {1512, 902}}, {760, 960}, {376, -14}},          // -58 / 4 = -14.5 -> -14
           {{{1920, 0}, {600, 400}}, {761, 480}, {1920 - 80, -20}},  // -161 / 2 = -80.5 -> -80
           {{{-1280, 27}, {1280, 997}}, {380, 480}, {-830, 156}},    // left of the primary monitor
           {{{0, 0}, {380, 483}}, {380, 480}, {0, 0}},
           {{{0, 0}, {380, 477}}, {380, 480}, {0, 0}},  // -3 / 4 truncates toward zero
       }) {
    EXPECT_EQ(glyfo_desktop::panel_position(c.area, c.size), c.expected);
  }
}
