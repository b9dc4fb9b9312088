// The real layer under Xvfb: one application for the whole run, built before the tests and
// driven from inside its own event loop. Each test pumps the loop while it waits.
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <glyfo_core/log.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "glyfo_desktop/glyfo_desktop.hpp"

// Last: Xlib defines macros (None, Bool) that clash with the test framework's names.
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include "layer_test.hpp"

using namespace glyfo_test;

namespace {

constexpr const char* app_id = "dev.glyfo.layertest";

// What the program side of the test saw, filled from callbacks on any thread.
struct Seen {
  std::mutex mutex;
  std::vector<std::pair<std::string, json>> reports;  // page reports, in order
  std::vector<std::pair<std::string, gd::WindowEventKind>> window_events;
  std::vector<std::pair<std::string, gd::ShortcutState>> shortcuts;
  std::vector<std::vector<std::string>> second_launches;
  bool show_on_shortcut = false;
  bool ask_focus_on_shortcut = false;
  std::vector<bool> focused_at_press;  // the picker's is_focused() when the shortcut went down
  int reopened = 0;
  std::vector<std::pair<glyfo_core::log::Level, std::string>> log;

  std::optional<json> report(const std::string& step) {
    std::lock_guard lock(mutex);
    for (auto it = reports.rbegin(); it != reports.rend(); ++it) {
      if (it->first == step) return it->second;
    }
    return std::nullopt;
  }
  std::size_t count(const std::string& step) {
    std::lock_guard lock(mutex);
    return static_cast<std::size_t>(std::ranges::count_if(reports, [&](auto& r) { return r.first == step; }));
  }
  bool saw_window_event(const std::string& label, gd::WindowEventKind kind) {
    std::lock_guard lock(mutex);
    return std::ranges::any_of(window_events, [&](auto& e) { return e.first == label && e.second == kind; });
  }
};

Seen seen;
gd::App* app = nullptr;

struct Outcome {
  int status = -1;
  std::string out;
};

// Runs a helper program while the loop keeps serving (the clipboard needs that).
Outcome run(std::vector<std::string> argv) {
  std::vector<const char*> raw;
  for (auto& a : argv) raw.push_back(a.c_str());
  raw.push_back(nullptr);
  GError* error = nullptr;
  auto* process = g_subprocess_newv(raw.data(), G_SUBPROCESS_FLAGS_STDOUT_PIPE, &error);
  if (!process) {
    ADD_FAILURE() << "could not start " << argv[0] << ": " << error->message;
    g_error_free(error);
    return {};
  }
  struct State {
    bool done = false;
    std::string out;
  } state;
  g_subprocess_communicate_utf8_async(
      process, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* s = static_cast<State*>(data);
        char* out = nullptr;
        g_subprocess_communicate_utf8_finish(G_SUBPROCESS(source), result, &out, nullptr, nullptr);
        if (out) s->out = out;
        g_free(out);
        s->done = true;
      },
      &state);
  EXPECT_TRUE(pump_until([&] { return state.done; }, 20s)) << argv[0] << " did not end";
  Outcome outcome;
  outcome.out = state.out;
  outcome.status = g_subprocess_get_if_exited(process) ? g_subprocess_get_exit_status(process) : -1;
  g_object_unref(process);
  while (!outcome.out.empty() && outcome.out.back() == '\n') outcome.out.pop_back();
  return outcome;
}

std::string read_file(const std::filesystem::path& path) {
  gchar* contents = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(path.c_str(), &contents, &length, nullptr)) return {};
  std::string bytes(contents, length);
  g_free(contents);
  return bytes;
}

std::string script_hash(const std::string& bytes) {
  auto* checksum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(checksum, reinterpret_cast<const guchar*>(bytes.data()), static_cast<gssize>(bytes.size()));
  guint8 digest[32];
  gsize length = sizeof digest;
  g_checksum_get_digest(checksum, digest, &length);
  g_checksum_free(checksum);
  gchar* encoded = g_base64_encode(digest, length);
  std::string source = std::string("'sha256-") + encoded + "'";
  g_free(encoded);
  return source;
}

// The test page set, served like the program's assets: a strict policy whose script-src
// lists our own origin and the hashes of our scripts, nothing inline.
gd::AssetResolver test_pages() {
  std::filesystem::path root = GLYFO_TEST_PAGES_DIR;
  std::string hashes;
  for (const char* script : {"assets/test.js", "assets/frame.js"}) hashes += " " + script_hash(read_file(root / script));
  std::string policy = "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
                       "object-src 'none'; base-uri 'none'; form-action 'none'; frame-src 'self'; script-src 'self'" +
                       hashes;
  return [root, policy](std::string_view raw) -> std::optional<gd::ServedAsset> {
    std::string path(raw);
    while (path.starts_with('/')) path.erase(0, 1);
    if (path.empty()) path = "index.html";
    if (path.find("..") != std::string::npos) return std::nullopt;
    auto file = root / path;
    if (!std::filesystem::is_regular_file(file)) return std::nullopt;
    auto bytes = read_file(file);
    gd::ServedAsset asset;
    asset.body.assign(bytes.begin(), bytes.end());
    if (path.ends_with(".html")) {
      asset.mime_type = "text/html";
      asset.csp = policy;
    } else if (path.ends_with(".js")) {
      asset.mime_type = "text/javascript";
    } else {
      asset.mime_type = "application/octet-stream";
    }
    return asset;
  };
}

// A window of one of the test pages, hidden until the test shows it.
gd::WindowConfig page_window(std::string label, std::string url, std::string title) {
  gd::WindowConfig config;
  config.label = std::move(label);
  config.url = std::move(url);
  config.title = std::move(title);
  config.visible = false;
  return config;
}

gd::Context test_context() {
  gd::Context context;
  context.config.product_name = "Glyfo";
  context.config.version = "0.1.0";
  context.config.identifier = app_id;
  auto picker = page_window("picker", "index.html", "Glyfo Test Picker");
  picker.width = 380;
  picker.height = 480;
  picker.resizable = false;
  picker.transparent = true;
  picker.decorations = false;
  picker.always_on_top = true;
  picker.visible_on_all_workspaces = true;
  picker.skip_taskbar = true;
  context.config.windows.push_back(picker);
  context.assets = test_pages();
  context.permissions.push_back({"default", {"picker", "settings"},
                                 {gd::Permission::CoreDefault, gd::Permission::AllowStartDragging}});
  return context;
}

bool dispatch(gd::App& application, gd::Invocation& call) {
  if (call.command == "report") {
    auto step = call.args.string("step");
    if (!step) {
      call.responder.reject(step.error());
      return true;
    }
    json value = call.args.raw().value("value", json());
    {
      std::lock_guard lock(seen.mutex);
      seen.reports.emplace_back(*step, value);
    }
    call.responder.resolve(nullptr);
    return true;
  }
  if (call.command == "echo") {
    auto text = call.args.string("text");
    if (!text) {
      call.responder.reject(text.error());
      return true;
    }
    call.responder.resolve(json{{"text", *text}, {"window", call.window_label}});
    return true;
  }
  if (call.command == "fill") {
    auto size = call.args.integer("size");
    if (!size || *size < 0 || *size > (1 << 20)) {
      call.responder.reject("size: at most 1 MiB");
      return true;
    }
    call.responder.resolve(std::string(static_cast<std::size_t>(*size), 'y'));
    return true;
  }
  if (call.command == "ordered") {
    call.responder.resolve_json(R"({"z":1,"a":{"y":0,"b":1},"m":null})");
    return true;
  }
  if (call.command == "slow_echo") {
    // Answered from the blocking pool, long after the handler returned.
    application.runtime().spawn([call, &application]() {
      auto text = application.runtime()
                      .spawn_blocking([call] {
                        std::this_thread::sleep_for(50ms);
                        return *call.args.string("text");
                      })
                      .wait();
      call.responder.resolve(text ? json(*text) : json(nullptr));
    });
    return true;
  }
  return false;
}

gd::PhysicalPosition place(const gd::PhysicalRect& work, gd::PhysicalSize outer) {
  // Signed differences; C++ division truncates toward zero, as the placement rule asks.
  return {work.position.x + (work.size.width - outer.width) / 2,
          work.position.y + (work.size.height - outer.height) / 4};
}

std::string window_id(const std::string& title) {
  auto found = run({"xdotool", "search", "--name", "^" + title + "$"});
  auto first = found.out.substr(0, found.out.find('\n'));
  return first;
}

}  // namespace

TEST(Layer, PickerExistsHiddenAtStart) {
  auto picker = app->get_window("picker");
  ASSERT_TRUE(picker);
  EXPECT_EQ(picker->label(), "picker");
  EXPECT_FALSE(*picker->is_visible());
  EXPECT_FALSE(app->get_window("settings"));
  auto size = picker->outer_size();
  ASSERT_TRUE(size);
  EXPECT_EQ(*size, (gd::PhysicalSize{380, 480}));
}

TEST(Layer, PageCallsCommandsAndGetsAnswersAndErrors) {
  ASSERT_TRUE(pump_until([] { return seen.report("listen").has_value() || seen.report("page_error"); }, 30s))
      << "the test page never reported";
  ASSERT_FALSE(seen.report("page_error")) << *seen.report("page_error");

  auto internals = *seen.report("internals");
  EXPECT_EQ(internals["frozen"], true);
  EXPECT_EQ(internals["writable"], false);

  auto echo = *seen.report("echo");
  EXPECT_EQ(echo["ok"], true);
  EXPECT_EQ(echo["value"]["text"], "héllo 😀 \"q\" </script> \u2028");
  EXPECT_EQ(echo["value"]["window"], "picker");
  EXPECT_EQ(*seen.report("slow_echo"), (json{{"ok", true}, {"value", "from a worker"}}));
  // An answer given as JSON text keeps its keys in the order written.
  EXPECT_EQ(*seen.report("ordered_answer"),
            (json{{"ok", true}, {"keys", {"z", "a", "m"}}, {"inner", {"y", "b"}}}));

  EXPECT_EQ(*seen.report("missing_arg"),
            (json{{"ok", false}, {"value", gd::argument_error("echo", "text", "command echo missing required key text")}}));
  auto wrong = *seen.report("wrong_type");
  EXPECT_EQ(wrong["ok"], false);
  EXPECT_EQ(wrong["value"], gd::argument_error("echo", "text", "expected a string, found a number"));

  EXPECT_EQ(*seen.report("opener"),
            (json{{"ok", false}, {"value", gd::permission_denied("plugin:opener|open_url", "picker")}}));
  EXPECT_EQ(*seen.report("shortcut"),
            (json{{"ok", false}, {"value", gd::permission_denied("plugin:global-shortcut|register", "picker")}}));
  EXPECT_EQ(*seen.report("unknown"), (json{{"ok", false}, {"value", gd::command_not_found("no_such_command")}}));
  EXPECT_EQ(*seen.report("unknown_plugin"),
            (json{{"ok", false}, {"value", gd::command_not_found("plugin:fs|read_file")}}));
}

TEST(Layer, PageFunctionsAnswerInsideThePage) {
  ASSERT_TRUE(pump_until([] { return seen.report("local").has_value() || seen.report("page_error"); }, 30s));
  ASSERT_FALSE(seen.report("page_error")) << *seen.report("page_error");
  auto local = *seen.report("local");
  // In the calling task, with the text intact both ways.
  EXPECT_EQ(local["echo"], (json{{"text", "héllo 😀 \"q\" \u2028"}, {"from", "the web process"}}));
  EXPECT_EQ(local["synchronous"], true);
  EXPECT_EQ(local["declined"], nullptr);
  EXPECT_EQ(local["frozen"], true);
  // Taken in by the internals: the window no longer holds them for any script to find.
  EXPECT_EQ(local["left"], false);
}

TEST(Layer, SubFramesGetNoInternalsAndAreRefused) {
  ASSERT_TRUE(pump_until([] { return seen.report("frame_internals").has_value(); }));
  EXPECT_EQ(*seen.report("frame_internals"), false);
  ASSERT_TRUE(pump_until([] { return seen.report("frame_local").has_value(); }));
  EXPECT_EQ(*seen.report("frame_local"), false);
  pump_for(200ms);
  EXPECT_EQ(seen.count("from_frame"), 0u);
  std::lock_guard lock(seen.mutex);
  auto refusals = std::ranges::count_if(seen.log, [](auto& record) {
    return record.first == glyfo_core::log::Level::Warn && record.second.find("sub-frame") != std::string::npos;
  });
  EXPECT_EQ(refusals, 2);
  for (auto& record : seen.log) EXPECT_EQ(record.second.find("secret-frame-text"), std::string::npos) << record.second;
}

TEST(Layer, PolicyRefusesInlineAndForeignScripts) {
  ASSERT_TRUE(pump_until([] { return seen.report("policy").has_value(); }));
  auto policy = *seen.report("policy");
  EXPECT_EQ(policy["staticInlineRan"], false);
  EXPECT_EQ(policy["dynamicInlineRan"], false);
  bool inline_refused = false;
  bool foreign_refused = false;
  for (auto& v : policy["violations"]) {
    auto blocked = v["blocked"].get<std::string>();
    if (blocked == "inline") inline_refused = true;
    if (blocked.find("foreign.example") != std::string::npos) foreign_refused = true;
  }
  EXPECT_TRUE(inline_refused) << policy.dump();
  EXPECT_TRUE(foreign_refused) << policy.dump();
}

TEST(Layer, EventsReachListenersUntilTheyStop) {
  auto listen = seen.report("listen");
  ASSERT_TRUE(listen);
  ASSERT_EQ((*listen)["ok"], true) << listen->dump();
  json payload{{"n", 1}, {"text", "</script>\"'\u2028 😀"}};
  // Sent from a worker: emit is marshalled to the main loop.
  std::thread([&] { (void)app->emit("ping", payload); }).join();
  ASSERT_TRUE(pump_until([] { return seen.report("unlistened").has_value(); }));
  auto event = *seen.report("event");
  EXPECT_EQ(event["event"], "ping");
  EXPECT_EQ(event["id"], (*listen)["value"]);
  EXPECT_EQ(event["payload"], payload);
  (void)app->emit("ping", payload);
  (void)app->emit("other", payload);
  pump_for(300ms);
  EXPECT_EQ(seen.count("event"), 1u);

  // A payload given as JSON text keeps its key order; text that is not JSON is refused.
  ASSERT_TRUE(app->emit_json("ordered", R"({"z":1,"a":{"y":0,"b":1}})"));
  ASSERT_TRUE(pump_until([] { return seen.report("ordered_event").has_value(); }));
  EXPECT_EQ(*seen.report("ordered_event"),
            (json{{"keys", {"z", "a"}}, {"inner", {"y", "b"}}, {"event", "ordered"}}));
  EXPECT_FALSE(app->emit_json("ordered", "{not json"));
  EXPECT_FALSE(app->get_window("picker")->emit_json("ordered", ""));
}

namespace {

// Bytes the allocator has handed out and not had back, in every arena.
long long heap_in_use() {
  const auto info = mallinfo2();
  return static_cast<long long>(info.uordblks + info.hblkhd);
}

}  // namespace

// What crosses the bridge is let go once it is across: a large text sent to the page as an
// event and echoed back as an answer, many times over, leaves the program's heap as it was.
TEST(Layer, BridgeTrafficLeavesNothingBehind) {
  ASSERT_TRUE(pump_until([] { return seen.report("policy").has_value(); }));  // subscribed by then
  const json payload{{"text", std::string(256 * 1024, 'x')}};
  const auto send = [&](int times) {
    for (int i = 0; i < times; ++i) {
      const auto before = seen.count("bulk");
      ASSERT_TRUE(app->emit("bulk", payload));
      ASSERT_TRUE(pump_until([&] { return seen.count("bulk") == before + 1; }));
    }
  };
  send(10);  // whatever the first ones set up for good
  pump_for(200ms);
  const auto start = heap_in_use();
  send(100);
  pump_for(200ms);
  EXPECT_EQ(*seen.report("bulk"), 256 * 1024);
  // Kept, each round would hold at least the 256 KiB text twice over: 50 MiB in all.
  EXPECT_LT(heap_in_use() - start, 8LL << 20);
}

// A stand-in for the desktop's settings portal on the test's own session bus.
TEST(Layer, PagesFollowTheDesktopColourScheme) {
  GError* error = nullptr;
  auto* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  ASSERT_NE(bus, nullptr);
  bool owned = false;
  auto owner = g_bus_own_name_on_connection(
      bus, "org.freedesktop.portal.Desktop", G_BUS_NAME_OWNER_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, gpointer data) { *static_cast<bool*>(data) = true; }, nullptr, &owned,
      nullptr);
  ASSERT_TRUE(pump_until([&] { return owned; }));
  auto change = [&](guint32 scheme) {
    g_dbus_connection_emit_signal(bus, nullptr, "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings",
                                  "SettingChanged",
                                  g_variant_new("(ssv)", "org.freedesktop.appearance", "color-scheme",
                                                g_variant_new_uint32(scheme)),
                                  nullptr);
  };
  // Hidden pages do not run rendering updates, where media queries are looked at again.
  auto picker = app->get_window("picker");
  ASSERT_TRUE(picker->show());
  change(1);
  auto prefers_dark = [] {
    gboolean dark = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
    return dark == TRUE;
  };
  ASSERT_TRUE(pump_until(prefers_dark, 5s));
  ASSERT_TRUE(pump_until([] { return seen.report("scheme") == json("dark"); }, 5s));
  change(2);
  EXPECT_TRUE(pump_until([] { return seen.report("scheme") == json("light"); }, 5s));
  (void)picker->hide();
  g_bus_unown_name(owner);
  g_object_unref(bus);
}

TEST(Layer, ShowsPlacesFocusesAndHidesThePicker) {
  auto picker = app->get_window("picker");
  auto cursor = app->cursor_position();
  ASSERT_TRUE(cursor);
  auto monitor = *app->monitor_from_point(*cursor);
  ASSERT_TRUE(monitor);
  EXPECT_EQ(monitor->bounds, (gd::PhysicalRect{{0, 0}, {1920, 1080}}));
  auto primary = *app->primary_monitor();
  ASSERT_TRUE(primary);
  EXPECT_EQ(primary->work_area.size, (gd::PhysicalSize{1920, 1080}));
  EXPECT_FALSE(*app->monitor_from_point({5000, 5000}));

  auto target = place(monitor->work_area, *picker->outer_size());
  EXPECT_EQ(target, (gd::PhysicalPosition{(1920 - 380) / 2, (1080 - 480) / 4}));
  ASSERT_TRUE(picker->set_position(target));
  ASSERT_TRUE(picker->show());
  ASSERT_TRUE(picker->set_focus());
  EXPECT_TRUE(pump_until([&] { return *picker->is_focused(); }, 5s));
  EXPECT_TRUE(*picker->is_visible());
  // Reported once the focus has settled, a little after the X server gave it.
  EXPECT_TRUE(pump_until([] { return seen.saw_window_event("picker", gd::WindowEventKind::Focused); }, 5s));
  pump_for(300ms);
  EXPECT_EQ(*picker->outer_position(), target);

  auto id = window_id("Glyfo Test Picker");
  ASSERT_FALSE(id.empty());
  EXPECT_EQ(run({"xdotool", "getwindowfocus"}).out, id);
  auto state = run({"xprop", "-id", id, "_NET_WM_STATE"}).out;
  for (const char* flag : {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER", "_NET_WM_STATE_ABOVE",
                           "_NET_WM_STATE_STICKY"}) {
    EXPECT_NE(state.find(flag), std::string::npos) << flag << " in " << state;
  }
  auto decorations = run({"xprop", "-id", id, "_MOTIF_WM_HINTS"}).out;
  EXPECT_NE(decorations.find("0x2, 0x0, 0x0"), std::string::npos) << decorations;  // no decorations

  std::filesystem::create_directories(GLYFO_ARTIFACTS_DIR);
  auto shot = std::string(GLYFO_ARTIFACTS_DIR) + "/picker.png";
  pump_for(500ms);
  EXPECT_EQ(run({"import", "-window", "root", shot}).status, 0);
  // A page that renders (colour emoji included) has many colours; an empty window has one.
  auto colours = run({"convert", shot, "-format", "%k", "info:"});
  EXPECT_GT(std::atoi(colours.out.c_str()), 200) << "the shown picker looks empty";

  // The close button of a picker only hides it: the program refuses the close.
  ASSERT_TRUE(picker->close());
  pump_for(100ms);
  EXPECT_TRUE(seen.saw_window_event("picker", gd::WindowEventKind::CloseRequested));
  EXPECT_TRUE(app->get_window("picker"));

  ASSERT_TRUE(app->hide_application());
  EXPECT_FALSE(*picker->is_visible());
  EXPECT_FALSE(*picker->is_focused());
}

// The pages read the Super key as the command key (metaKey), as browsers on Linux do.
TEST(Layer, PagesSeeModifierKeys) {
  auto picker = app->get_window("picker");
  ASSERT_TRUE(picker->show());
  ASSERT_TRUE(picker->set_focus());
  ASSERT_TRUE(pump_until([&] { return *picker->is_focused(); }, 5s));
  struct Case {
    const char* keys;
    json expected;
  };
  const Case cases[] = {
      {"super+Return", {{"code", "Enter"}, {"meta", true}, {"alt", false}, {"ctrl", false}, {"shift", false}}},
      {"alt+Return", {{"code", "Enter"}, {"meta", false}, {"alt", true}, {"ctrl", false}, {"shift", false}}},
      {"ctrl+shift+Return", {{"code", "Enter"}, {"meta", false}, {"alt", false}, {"ctrl", true}, {"shift", true}}},
      {"super+comma", {{"code", "Comma"}, {"meta", true}, {"alt", false}, {"ctrl", false}, {"shift", false}}},
  };
  auto press_all = [&](const char* where) {
    for (const auto& c : cases) {
      auto before = seen.count("key");
      run({"xdotool", "key", "--clearmodifiers", "--delay", "60", c.keys});
      ASSERT_TRUE(pump_until([&] { return seen.count("key") > before; }, 5s)) << c.keys << " " << where;
      EXPECT_EQ(*seen.report("key"), c.expected) << c.keys << " " << where;
    }
  };
  press_all("on the page");
  // Typing into a text field goes through the input method first.
  (void)app->emit("focus_input", nullptr);
  ASSERT_TRUE(pump_until([] { return seen.report("input_focused") == json(true); }));
  press_all("in a text field");
  ASSERT_TRUE(picker->hide());
}

TEST(Layer, DragRegionMovesTheWindow) {
  auto picker = app->get_window("picker");
  ASSERT_TRUE(picker->set_position({400, 200}));
  ASSERT_TRUE(picker->show());
  ASSERT_TRUE(picker->set_focus());
  ASSERT_TRUE(pump_until([&] { return *picker->is_focused(); }, 5s));
  pump_for(300ms);
  ASSERT_EQ(*picker->outer_position(), (gd::PhysicalPosition{400, 200}));
  // Press on the panel (a drag region), move, let go.
  run({"xdotool", "mousemove", "500", "500"});
  pump_for(100ms);
  run({"xdotool", "mousedown", "1"});
  pump_for(200ms);
  for (int step = 1; step <= 6; ++step) {
    run({"xdotool", "mousemove", std::to_string(500 + 10 * step), std::to_string(500 + 5 * step)});
    pump_for(30ms);
  }
  run({"xdotool", "mouseup", "1"});
  EXPECT_TRUE(pump_until([&] { return *picker->outer_position() == gd::PhysicalPosition{460, 230}; }, 3s))
      << picker->outer_position()->x << "," << picker->outer_position()->y;
  ASSERT_TRUE(picker->hide());
}

TEST(Layer, PlacementWithAWindowLargerThanTheWorkArea) {
  auto config = page_window("tall", "plain.html", "Glyfo Tall");
  config.width = 400;
  config.height = 1202;
  auto tall = app->create_window(config);
  ASSERT_TRUE(tall) << tall.error();
  auto monitor = **app->primary_monitor();
  auto size = *(*tall)->outer_size();
  ASSERT_EQ(size.height, 1202);
  auto target = place(monitor.work_area, size);
  // (1080 - 1202) / 4 is -30.5: toward zero gives -30, not -31.
  EXPECT_EQ(target.y, -30);
  ASSERT_TRUE((*tall)->set_position(target));
  ASSERT_TRUE((*tall)->show());
  pump_for(300ms);
  EXPECT_EQ(*(*tall)->outer_position(), target);
  ASSERT_TRUE((*tall)->destroy());
  pump_for(50ms);
  EXPECT_FALSE(app->get_window("tall"));
  EXPECT_TRUE(seen.saw_window_event("tall", gd::WindowEventKind::Destroyed));
  EXPECT_FALSE((*tall)->show()) << "a handle to a closed window answers with an error";
}

// A window shown before its page has loaded would be mapped with nothing drawn (black, when
// transparent): it maps once the page is in. A hide meanwhile cancels the waiting show.
TEST(Layer, WindowShownBeforeItsPageLoadedMapsOnceLoaded) {
  auto config = page_window("early", "plain.html", "Glyfo Early");
  config.width = 300;
  config.height = 200;
  config.transparent = true;
  auto early = app->create_window(config);
  ASSERT_TRUE(early) << early.error();
  config.label = "cancelled";
  config.title = "Glyfo Cancelled";
  auto cancelled = app->create_window(config);
  ASSERT_TRUE(cancelled) << cancelled.error();

  // No main loop iteration has run since the windows were made: neither page can have loaded.
  ASSERT_TRUE((*early)->show());
  ASSERT_TRUE((*cancelled)->show());
  EXPECT_FALSE(*(*early)->is_visible());
  ASSERT_TRUE((*cancelled)->hide());
  EXPECT_TRUE(pump_until([&] { return *(*early)->is_visible(); }, 10s));
  pump_for(500ms);
  EXPECT_FALSE(*(*cancelled)->is_visible());

  ASSERT_TRUE((*early)->destroy());
  ASSERT_TRUE((*cancelled)->destroy());
  pump_for(50ms);
}

TEST(Layer, SecondWindowTakesFocusAndClosesNormally) {
  auto config = page_window("settings", "plain.html#ai", "Glyfo Settings");
  config.visible = true;
  config.hidden_title = true;
  config.overlay_title_bar = true;
  config.width = 760;
  config.height = 540;
  config.min_width = 680;
  config.min_height = 440;
  auto settings = app->create_window(config);
  ASSERT_TRUE(settings) << settings.error();
  EXPECT_FALSE(app->create_window(config)) << "a second window with the same label";
  auto picker = app->get_window("picker");
  ASSERT_TRUE(picker->show());
  ASSERT_TRUE(picker->set_focus());
  ASSERT_TRUE(pump_until([&] { return *picker->is_focused(); }, 5s));
  ASSERT_TRUE((*settings)->set_focus());
  EXPECT_TRUE(pump_until([&] { return *(*settings)->is_focused(); }, 5s));
  EXPECT_TRUE(seen.saw_window_event("picker", gd::WindowEventKind::Unfocused));
  EXPECT_EQ(*(*settings)->inner_size(), (gd::PhysicalSize{760, 540}));
  pump_for(1500ms);
  run({"import", "-window", "root", std::string(GLYFO_ARTIFACTS_DIR) + "/settings.png"});
  ASSERT_TRUE((*settings)->close());
  EXPECT_TRUE(pump_until([] { return !app->get_window("settings"); }));
  EXPECT_TRUE(seen.saw_window_event("settings", gd::WindowEventKind::CloseRequested));
  (void)picker->hide();
}

TEST(Layer, PagesCannotLeaveTheAppOrigin) {
  auto nav = app->create_window(page_window("settings", "nav.html", "Glyfo Nav"));
  ASSERT_TRUE(nav) << nav.error();
  ASSERT_TRUE(pump_until([] { return seen.report("nav").has_value(); }, 15s)) << "the page went away";
  EXPECT_EQ(*seen.report("nav"), (json{{"origin", "glyfo://localhost"}, {"opened", false}}));
  // The test module's functions belong to the picker's page, not to this one.
  ASSERT_TRUE(pump_until([] { return seen.report("nav_local").has_value(); }, 5s));
  EXPECT_EQ(*seen.report("nav_local"), false);
  ASSERT_TRUE((*nav)->destroy());
  pump_for(50ms);
}

TEST(Layer, GlobalShortcutFiresOnPressAndRelease) {
  auto& shortcuts = app->global_shortcut();
  ASSERT_TRUE(shortcuts.register_shortcut("Control+Shift+Super+E"));
  ASSERT_TRUE(shortcuts.register_shortcut("Super+Shift+Control+E")) << "the same keys again";
  auto shortcut = *shortcuts.parse("Control+Shift+Super+E");
  EXPECT_TRUE(shortcuts.is_registered(shortcut));
  pump_for(100ms);

  auto press = [&] {
    std::lock_guard lock(seen.mutex);
    seen.shortcuts.clear();
  };
  press();
  EXPECT_EQ(run({"xdotool", "key", "ctrl+shift+super+e"}).status, 0);
  ASSERT_TRUE(pump_until([] {
    std::lock_guard lock(seen.mutex);
    return seen.shortcuts.size() >= 2;
  }, 5s));
  {
    std::lock_guard lock(seen.mutex);
    EXPECT_EQ(seen.shortcuts[0], (std::pair<std::string, gd::ShortcutState>{"Control+Shift+Super+E", gd::ShortcutState::Pressed}));
    EXPECT_EQ(seen.shortcuts[1].second, gd::ShortcutState::Released);
  }

  // Caps Lock does not keep the shortcut from firing.
  press();
  run({"xdotool", "key", "Caps_Lock"});
  run({"xdotool", "key", "ctrl+shift+super+e"});
  run({"xdotool", "key", "Caps_Lock"});
  EXPECT_TRUE(pump_until([] {
    std::lock_guard lock(seen.mutex);
    return !seen.shortcuts.empty();
  }, 5s));

  ASSERT_TRUE(shortcuts.unregister_shortcut(shortcut));
  EXPECT_FALSE(shortcuts.is_registered(shortcut));
  press();
  run({"xdotool", "key", "ctrl+shift+super+e"});
  pump_for(300ms);
  std::lock_guard lock(seen.mutex);
  EXPECT_TRUE(seen.shortcuts.empty());
}

// The shortcut as users press it: a quick press, and keys held down a while.
const std::vector<std::vector<std::string>> shortcut_presses[] = {
    {{"xdotool", "key", "ctrl+shift+super+e"}},
    {{"xdotool", "keydown", "ctrl+shift+super+e"}, {"sleep", "0.4"}, {"xdotool", "keyup", "ctrl+shift+super+e"}},
};

// The program shows and focuses the picker while the shortcut's keys are still down; the X
// server meanwhile hands the focus to our key grab and back. The picker must come out
// focused with one Focused and no Unfocused, or the program would hide it at once.
TEST(Layer, PickerShownFromTheShortcutKeepsTheFocus) {
  auto picker = app->get_window("picker");
  ASSERT_TRUE(app->global_shortcut().register_shortcut("Control+Shift+Super+E"));
  // The pointer rests outside the picker, as it usually does when the user presses the keys.
  run({"xdotool", "mousemove", "5", "5"});
  for (const auto& press : shortcut_presses) {
    (void)picker->hide();
    pump_for(200ms);
    ASSERT_FALSE(*picker->is_visible());
    {
      std::lock_guard lock(seen.mutex);
      seen.show_on_shortcut = true;
      seen.window_events.clear();
    }
    for (const auto& step : press) run(step);
    EXPECT_TRUE(pump_until([&] { return *picker->is_focused(); }, 5s)) << press.front().back();
    pump_for(300ms);
    EXPECT_TRUE(*picker->is_focused());
    std::lock_guard lock(seen.mutex);
    seen.show_on_shortcut = false;
    std::vector<std::pair<std::string, gd::WindowEventKind>> focus;
    for (auto& e : seen.window_events) {
      if (e.second == gd::WindowEventKind::Focused || e.second == gd::WindowEventKind::Unfocused) focus.push_back(e);
    }
    EXPECT_EQ(focus, (decltype(focus){{"picker", gd::WindowEventKind::Focused}})) << press.size() << " steps";
  }
  app->global_shortcut().unregister_all();
  (void)picker->hide();
  // Hiding the focused picker is a real loss of focus.
  EXPECT_TRUE(pump_until([] { return seen.saw_window_event("picker", gd::WindowEventKind::Unfocused); }));
}

// Pressed again over the focused picker, the shortcut must find it focused, or the program
// would show it once more instead of hiding it. The key grab takes the focus from GTK for as
// long as the keys are down; that is neither a loss to report nor an answer of "no".
TEST(Layer, ShortcutPressedOverTheFocusedPickerFindsItFocused) {
  auto picker = app->get_window("picker");
  ASSERT_TRUE(app->global_shortcut().register_shortcut("Control+Shift+Super+E"));
  run({"xdotool", "mousemove", "5", "5"});
  for (const auto& press : shortcut_presses) {
    ASSERT_TRUE(picker->show());
    ASSERT_TRUE(picker->set_focus());
    ASSERT_TRUE(pump_until([&] { return *picker->is_focused(); }, 5s));
    pump_for(200ms);
    {
      std::lock_guard lock(seen.mutex);
      seen.ask_focus_on_shortcut = true;
      seen.focused_at_press.clear();
      seen.window_events.clear();
    }
    for (const auto& step : press) run(step);
    EXPECT_TRUE(pump_until([&] {
      std::lock_guard lock(seen.mutex);
      return !seen.focused_at_press.empty();
    }, 5s));
    pump_for(400ms);
    std::lock_guard lock(seen.mutex);
    seen.ask_focus_on_shortcut = false;
    EXPECT_EQ(seen.focused_at_press, std::vector<bool>{true}) << press.size() << " steps";
    EXPECT_FALSE(std::ranges::any_of(seen.window_events, [](auto& e) { return e.second == gd::WindowEventKind::Unfocused; }))
        << press.size() << " steps";
  }
  app->global_shortcut().unregister_all();
  (void)picker->hide();
  pump_for(200ms);
}

// The shortcut pressed again just after the window manager gave the picker the focus puts
// the picker away only if it counts as focused, though GTK may not have read the news yet.
TEST(Layer, PickerIsFocusedOnceTheServerGivesItTheFocus) {
  auto config = page_window("other", "plain.html", "Glyfo Test Other");
  config.visible = true;
  auto other = app->create_window(config);
  ASSERT_TRUE(other) << other.error();
  auto picker = app->get_window("picker");
  ASSERT_TRUE(picker->show());
  ASSERT_TRUE((*other)->set_focus());
  ASSERT_TRUE(pump_until([&] { return *(*other)->is_focused() && !*picker->is_focused(); }, 5s));
  auto id = window_id("Glyfo Test Picker");
  ASSERT_FALSE(id.empty());
  // Not through run(), which keeps the loop serving: GTK must not hear of the change.
  ASSERT_EQ(std::system(("xdotool windowfocus --sync " + id).c_str()), 0);
  EXPECT_TRUE(*picker->is_focused());
  ASSERT_TRUE((*other)->close());
  EXPECT_TRUE(pump_until([] { return !app->get_window("other"); }));
  (void)picker->hide();
  pump_for(200ms);
}

TEST(Layer, ShortcutFollowsTheKeyboardLayout) {
  auto& shortcuts = app->global_shortcut();
  ASSERT_TRUE(shortcuts.register_shortcut("Control+Alt+Z"));
  // On a German layout Z sits where the US layout has Y.
  ASSERT_EQ(run({"setxkbmap", "de"}).status, 0);
  pump_for(300ms);
  {
    std::lock_guard lock(seen.mutex);
    seen.shortcuts.clear();
  }
  run({"xdotool", "key", "ctrl+alt+z"});
  EXPECT_TRUE(pump_until([] {
    std::lock_guard lock(seen.mutex);
    return !seen.shortcuts.empty();
  }, 5s));
  run({"setxkbmap", "us"});
  pump_for(300ms);
  shortcuts.unregister_all();
}

TEST(Layer, ShortcutRegistrationFailures) {
  auto& shortcuts = app->global_shortcut();
  EXPECT_FALSE(shortcuts.register_shortcut("Control+Shift+Banana"));
  EXPECT_FALSE(shortcuts.register_shortcut(""));

  // Another X client holds Control+Alt+F7.
  Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  XGrabKey(other, XKeysymToKeycode(other, XK_F7), ControlMask | Mod1Mask, DefaultRootWindow(other), False,
           GrabModeAsync, GrabModeAsync);
  XSync(other, False);
  auto refused = shortcuts.register_shortcut("Control+Alt+F7");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Another program holds this shortcut.");
  EXPECT_FALSE(shortcuts.is_registered(*shortcuts.parse("Control+Alt+F7")));
  XCloseDisplay(other);

  // Once the other client lets go, the same shortcut registers.
  EXPECT_TRUE(shortcuts.register_shortcut("Control+Alt+F7"));
  shortcuts.unregister_all();
  EXPECT_FALSE(shortcuts.is_registered(*shortcuts.parse("Control+Alt+F7")));
}

TEST(Layer, ClipboardTextReachesOtherClients) {
  for (const char* text : {"Glyfo 😀 copy", "👍🏽"}) {
    ASSERT_TRUE(app->clipboard().write_text(text));
    auto pasted = run({"xclip", "-selection", "clipboard", "-o"});
    EXPECT_EQ(pasted.status, 0);
    EXPECT_EQ(pasted.out, text);
  }
}

TEST(Layer, SecondLaunchIsHandedToTheRunningOne) {
  auto self = std::filesystem::read_symlink("/proc/self/exe").string();
  auto second = run({self, "--second-launch", "--marker=42"});
  EXPECT_EQ(second.status, 0);
  ASSERT_TRUE(pump_until([] {
    std::lock_guard lock(seen.mutex);
    return !seen.second_launches.empty();
  }));
  std::lock_guard lock(seen.mutex);
  auto& args = seen.second_launches.front();
  EXPECT_NE(std::ranges::find(args, "--marker=42"), args.end());
}

TEST(Layer, ActivationFromTheDesktopIsAReopen) {
  // What a launcher does for a running, D-Bus activatable program.
  auto activated = run({"gdbus", "call", "--session", "--dest", app_id, "--object-path", "/dev/glyfo/layertest",
                        "--method", "org.freedesktop.Application.Activate", "{}"});
  EXPECT_EQ(activated.status, 0);
  EXPECT_TRUE(pump_until([] {
    std::lock_guard lock(seen.mutex);
    return seen.reopened == 1;
  }));
}

TEST(Layer, WithoutASessionBusEveryLaunchStarts) {
  auto self = std::filesystem::read_symlink("/proc/self/exe").string();
  auto alone = run({"env", "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus", self, "--probe", "no-bus"});
  EXPECT_EQ(alone.status, 5) << "it should have started on its own";
}

TEST(Layer, StateThatCannotBeMadeStopsTheBuild) {
  auto self = std::filesystem::read_symlink("/proc/self/exe").string();
  auto failed = run({self, "--probe", "state-fails"});
  EXPECT_EQ(failed.status, 2);
  EXPECT_NE(failed.out.find("the settings are unreadable"), std::string::npos) << failed.out;
}

TEST(Layer, RestartStartsTheProgramFileAgainWithItsArguments) {
  // A copy of this program that replaces its own file before it restarts, as an installed
  // update does: the restart must start the new file, not the old one still running.
  auto dir = std::filesystem::path(g_get_tmp_dir()) / ("glyfo-restart-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  auto copy = dir / "layer-test";
  std::filesystem::copy_file("/proc/self/exe", copy, std::filesystem::copy_options::overwrite_existing);
  auto restarted = run({copy.string(), "--probe", "restart", "--keep-me"});
  std::filesystem::remove_all(dir);
  EXPECT_EQ(restarted.status, 7);
  auto lines = restarted.out;
  auto newline = lines.find('\n');
  ASSERT_NE(newline, std::string::npos) << lines;
  auto first = lines.substr(0, newline);
  auto second = lines.substr(newline + 1);
  ASSERT_TRUE(first.starts_with("first ")) << lines;
  ASSERT_TRUE(second.starts_with("second ")) << lines;
  auto first_file = first.substr(6);
  auto second_file = second.substr(7, second.find(' ', 7) - 7);
  EXPECT_NE(first_file, second_file) << "the restart ran the replaced file";
  EXPECT_TRUE(second.ends_with(" --keep-me")) << second;
}

TEST(Layer, QuitDoesNotWaitForBlockingWork) {
  auto self = std::filesystem::read_symlink("/proc/self/exe").string();
  auto started = std::chrono::steady_clock::now();
  auto quit = run({self, "--probe", "busy-exit"});
  EXPECT_EQ(quit.status, 6);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

TEST(Layer, OpenerReportsFailure) {
  EXPECT_FALSE(app->opener().open_url("glyfo-no-handler://nothing"));
}

// What the layer sets for its own drawing (on machines without a GPU render node) must not
// reach the programs it opens; what the user set must.
TEST(Layer, OpenedProgramsGetTheUsersEnvironment) {
  namespace fs = std::filesystem;
  const fs::path data = g_get_user_data_dir();
  const fs::path config = g_get_user_config_dir();
  const fs::path out = fs::path(g_get_tmp_dir()) / ("glyfo-opened-env-" + std::to_string(getpid()));
  fs::remove(out);
  fs::create_directories(data / "applications");
  fs::create_directories(config);
  {
    std::ofstream entry(data / "applications" / "glyfo-env-probe.desktop");
    entry << "[Desktop Entry]\nType=Application\nName=Probe\nNoDisplay=true\n"
          << "MimeType=x-scheme-handler/glyfo-env-probe;\n"
          << "Exec=sh -c 'env > " << out.string() << ".part && mv " << out.string() << ".part " << out.string()
          << "' %u\n";
    std::ofstream list(config / "mimeapps.list", std::ios::app);
    list << "[Default Applications]\nx-scheme-handler/glyfo-env-probe=glyfo-env-probe.desktop\n";
  }
  g_setenv("GLYFO_USER_VARIABLE", "kept", TRUE);
  // GIO notices the new entry through a file monitor, which needs the loop to turn.
  ASSERT_TRUE(pump_until([] {
    GAppInfo* handler = g_app_info_get_default_for_uri_scheme("glyfo-env-probe");
    if (handler) g_object_unref(handler);
    return handler != nullptr;
  }));
  ASSERT_TRUE(app->opener().open_url("glyfo-env-probe://x"));
  ASSERT_TRUE(pump_until([&] { return fs::exists(out); }, 20s));
  std::ifstream file(out);
  std::string env((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  fs::remove(out);
  g_unsetenv("GLYFO_USER_VARIABLE");
  EXPECT_NE(env.find("\nGLYFO_USER_VARIABLE=kept\n"), std::string::npos);
  if (!fs::exists("/dev/dri")) {
    EXPECT_EQ(std::string(g_getenv("GDK_GL") ? g_getenv("GDK_GL") : ""), "disable") << "the layer's own choice";
  }
  EXPECT_EQ(env.find("GDK_GL="), std::string::npos);
  EXPECT_EQ(env.find("WEBKIT_DISABLE_DMABUF_RENDERER="), std::string::npos);
}

TEST(Layer, CallsFromOtherThreadsRunOnTheMainLoop) {
  std::atomic<bool> ran_on_main = false;
  std::optional<gd::Result<bool>> visible;
  std::thread worker([&] {
    visible = app->get_window("picker")->is_visible();
    app->run_on_main([&] { ran_on_main = true; });
  });
  // The worker waits for the loop, which this thread must keep running.
  ASSERT_TRUE(pump_until([&] { return ran_on_main.load(); }));
  worker.join();
  ASSERT_TRUE(visible && *visible);
  EXPECT_FALSE(**visible);
}

TEST(Layer, ExitRequestsWithoutACodeCanBeRefused) {
  // In a program of its own: the last window must go, and this one's picker stays.
  auto self = std::filesystem::read_symlink("/proc/self/exe").string();
  auto refused = run({self, "--probe", "last-window"});
  EXPECT_EQ(refused.status, 8) << "the request without a code should have been refused";
}

// Which file this process runs: device and inode of its executable.
std::string file_identity() {
  struct stat info {};
  if (stat("/proc/self/exe", &info) != 0) return "unknown";
  return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
}

// Child programs some cases start: each builds its own application and ends with a code
// that tells the case what happened.
int probe(const std::string& kind, int argc, char** argv) {
  auto context = test_context();
  context.config.windows.clear();
  // Its own identifier, or it would be handed to the test program as a second launch.
  if (kind != "no-bus") context.config.identifier = std::string(app_id) + ".probe";
  auto builder = gd::Builder();
  builder.single_instance([](gd::App&, std::vector<std::string>, std::string) {});
  if (kind == "state-fails") {
    builder.manage_made_by<int>([]() -> std::shared_ptr<int> { throw std::runtime_error("the settings are unreadable"); });
  }
  auto built = builder.build(context);
  if (!built) {
    std::printf("%s\n", built.error().c_str());
    std::fflush(stdout);
    return 2;
  }
  bool again = g_getenv("GLYFO_PROBE_RESTARTED") != nullptr;
  // Ends as the program does: the process goes, the application is not torn down.
  std::exit((*built)->run([&](gd::App& handle, gd::RunEvent& event) {
    if (kind == "last-window" && event.kind() == gd::RunEventKind::ExitRequested && !event.exit_code()) {
      // Refused; the probe then ends with a code of its own, which goes through.
      event.prevent_exit();
      handle.exit(8);
      return;
    }
    if (event.kind() != gd::RunEventKind::Ready) return;
    if (kind == "last-window") {
      // Its only window goes away: the program is asked to end, without a code.
      auto only = handle.create_window(page_window("only", "plain.html", "Glyfo Only"));
      if (!only) return handle.exit(9);
      (void)(*only)->destroy();
    } else if (kind == "no-bus") {
      handle.exit(5);
    } else if (kind == "busy-exit") {
      // A provider request still on its way when the user quits.
      (void)handle.runtime().spawn_blocking([] { std::this_thread::sleep_for(30s); });
      handle.exit(6);
    } else if (kind == "restart" && !again) {
      std::printf("first %s\n", file_identity().c_str());
      std::fflush(stdout);
      // Replace the program file under the running program, as an update does.
      auto path = std::filesystem::read_symlink("/proc/self/exe");
      auto fresh = path.string() + ".new";
      std::filesystem::copy_file("/proc/self/exe", fresh, std::filesystem::copy_options::overwrite_existing);
      std::filesystem::rename(fresh, path);
      g_setenv("GLYFO_PROBE_RESTARTED", "1", TRUE);
      handle.restart();
    } else {
      std::string args;
      for (int i = 3; i < argc; ++i) args += std::string(" ") + argv[i];
      std::printf("second %s%s\n", file_identity().c_str(), args.c_str());
      std::fflush(stdout);
      handle.exit(7);
    }
  }));
}

int main(int argc, char** argv) {
  if (argc > 2 && std::string(argv[1]) == "--probe") return probe(argv[2], argc, argv);
  bool second = argc > 1 && std::string(argv[1]) == "--second-launch";
  if (!second) ::testing::InitGoogleTest(&argc, argv);

  glyfo_core::log::install([](glyfo_core::log::Level level, std::string_view, std::string_view message) {
    std::lock_guard lock(seen.mutex);
    seen.log.emplace_back(level, std::string(message));
  });

  auto built = gd::Builder()
                   .single_instance([](gd::App&, std::vector<std::string> args, std::string) {
                     std::lock_guard lock(seen.mutex);
                     seen.second_launches.push_back(std::move(args));
                   })
                   .opener()
                   .page_extensions(GLYFO_TEST_PAGE_EXTENSIONS)
                   .global_shortcut([](gd::App& application, const gd::Shortcut& shortcut, gd::ShortcutState state) {
                     bool show = false;
                     bool ask = false;
                     {
                       std::lock_guard lock(seen.mutex);
                       seen.shortcuts.emplace_back(shortcut.text(), state);
                       show = seen.show_on_shortcut && state == gd::ShortcutState::Pressed;
                       ask = seen.ask_focus_on_shortcut && state == gd::ShortcutState::Pressed;
                     }
                     // What the program asks to choose between hiding and showing.
                     if (ask) {
                       auto focused = application.get_window("picker")->is_focused();
                       std::lock_guard lock(seen.mutex);
                       seen.focused_at_press.push_back(focused && *focused);
                     }
                     // What the program does with the shortcut: show and focus the picker
                     // while the key is still down.
                     if (show) {
                       auto picker = application.get_window("picker");
                       (void)picker->show();
                       (void)picker->set_focus();
                     }
                   })
                   .manage(std::make_shared<std::string>("managed"))
                   // Slower than the rest of the start, so that setup would come first if
                   // build() did not wait for it.
                   .manage_made_by<int>([] {
                     std::this_thread::sleep_for(300ms);
                     return std::make_shared<int>(42);
                   })
                   .setup([](gd::App& application) -> gd::Result<void> {
                     // The configured windows exist by now.
                     if (!application.get_window("picker")) return std::unexpected(std::string("no picker"));
                     if (*application.state<std::string>() != "managed") return std::unexpected(std::string("no state"));
                     auto made = application.state<int>();
                     if (!made || *made != 42) return std::unexpected(std::string("no made state"));
                     return {};
                   })
                   .on_window_event([](gd::App&, gd::Window& window, gd::WindowEvent& event) {
                     if (window.label() == "picker" && event.kind() == gd::WindowEventKind::CloseRequested) {
                       event.prevent_close();
                     }
                     std::lock_guard lock(seen.mutex);
                     seen.window_events.emplace_back(window.label(), event.kind());
                   })
                   .invoke_handler(dispatch)
                   .build(test_context());
  if (second) {
    std::fprintf(stderr, "the second launch was not handed over: %s\n", built ? "it built" : built.error().c_str());
    return 3;
  }
  auto* built_app = built_application(built);
  if (!built_app) return 2;
  auto& application = *built_app;
  app = &application.handle();
  int result = 1;
  return application.run([&](gd::App& handle, gd::RunEvent& event) {
    switch (event.kind()) {
      case gd::RunEventKind::Ready:
        handle.run_on_main([&] {
          g_idle_add(
              [](gpointer data) -> gboolean {
                auto* out = static_cast<int*>(data);
                *out = RUN_ALL_TESTS();
                app->exit(*out);
                return G_SOURCE_REMOVE;
              },
              &result);
        });
        break;
      case gd::RunEventKind::Reopen: {
        std::lock_guard lock(seen.mutex);
        ++seen.reopened;
        break;
      }
      case gd::RunEventKind::ExitRequested:
        // Only the end of the run carries a code; nothing else may end it early.
        if (!event.exit_code()) event.prevent_exit();
        break;
      default:
        break;
    }
  });
}
