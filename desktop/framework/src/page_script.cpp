// The page internals script and the per-page token (see page_script.hpp).
#include "page_script.hpp"

#include <array>
#include <random>
#include <stdexcept>

namespace glyfo_desktop::detail {

namespace {

// internals_script fills in the @TOKEN@ and @LOCAL@ markers. The script captures postMessage and
// JSON.stringify at document start, so later changes the page makes to them do not affect it. The
// property check at the top turns a second run into a no-op, and the property is defined
// non-writable and non-configurable so page code cannot replace it.
constexpr std::string_view script_template = R"JS((function () {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__GLYFO_INTERNALS__')) return;
  // The page functions the web process extension left (only in the app's own pages).
  const local = window['@LOCAL@'];
  delete window['@LOCAL@'];
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.glyfo;
  if (!channel) return;
  const post = channel.postMessage.bind(channel);
  const stringify = JSON.stringify;
  const token = '@TOKEN@';
  const pending = new Map();
  const callbacks = new Map();
  let nextCall = 1;
  let nextCallback = 1;

  function invoke(cmd, args) {
    return new Promise(function (resolve, reject) {
      const id = nextCall++;
      pending.set(id, { resolve: resolve, reject: reject });
      try {
        post(stringify({ token: token, id: id, cmd: String(cmd), args: args === undefined ? {} : args }));
      } catch (error) {
        pending.delete(id);
        reject(String(error));
      }
    });
  }

  function answer(id, ok, payload) {
    const call = pending.get(id);
    if (!call) return;
    pending.delete(id);
    if (ok) call.resolve(payload); else call.reject(payload);
  }

  function registerCallback(fn) {
    const id = nextCallback++;
    callbacks.set(id, fn);
    return id;
  }

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  function runCallback(id, payload) {
    const fn = callbacks.get(id);
    if (fn) fn(payload);
  }

  // A press on a drag region moves the window, as a title bar would; controls inside the
  // region keep their clicks.
  document.addEventListener('mousedown', function (event) {
    if (event.button !== 0 || !(event.target instanceof Element)) return;
    const region = event.target.closest('[data-glyfo-drag-region]');
    if (!region) return;
    const control = event.target.closest('button, input, select, textarea, a[href]');
    if (control && region.contains(control)) return;
    event.preventDefault();
    invoke('plugin:window|start_dragging').catch(function () {});
  }, true);

  Object.defineProperty(window, '__GLYFO_INTERNALS__', {
    value: Object.freeze({
      invoke: invoke,
      registerCallback: registerCallback,
      unregisterCallback: unregisterCallback,
      runCallback: runCallback,
      answer: answer,
      local: local ? Object.freeze(local) : undefined,
    }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
)JS";

}  // namespace

// The token is limited to letters and digits because it is pasted inside a single-quoted script
// string with no escaping; anything else throws invalid_argument.
std::string internals_script(std::string_view token) {
  for (char c : token) {
    bool plain = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!plain) throw std::invalid_argument("page token must be letters and digits");
  }
  std::string script(script_template);
  const auto fill = [&script](std::string_view marker, std::string_view value) {
    // The search resumes after the inserted value, so a value that contains the marker is not
    // replaced again.
    for (auto at = script.find(marker); at != std::string::npos; at = script.find(marker, at + value.size())) {
      script.replace(at, marker.size(), value);
    }
  };
  fill("@TOKEN@", token);
  fill("@LOCAL@", local_functions_global);
  return script;
}

// Makes 32 draws from std::random_device, each reduced to one of 16 hex digits.
std::string new_page_token() {
  std::random_device source;
  constexpr std::string_view digits = "0123456789abcdef";
  std::string token;
  for (int i = 0; i < 32; ++i) token += digits[source() % 16];
  return token;
}

}  // namespace glyfo_desktop::detail
