// What a screen reader gets of a window besides its page: the web view's own accessible, and
// spoken notifications.
#include <atk/atk.h>
#include <gtk/gtk-a11y.h>

#include "c_wall.hpp"
#include "gtk_window.hpp"

namespace glyfo_desktop::detail {

namespace {

constexpr const char* activating_key = "glyfo-activating";

AtkStateSet* (*window_states)(AtkObject*) = nullptr;

AtkStateSet* window_states_while_activating(AtkObject* object) {
  return guarded(
      [&] {
        AtkStateSet* states = window_states ? window_states(object) : atk_state_set_new();
        auto* widget = gtk_accessible_get_widget(GTK_ACCESSIBLE(object));
        if (widget && g_object_get_data(G_OBJECT(widget), activating_key)) {
          atk_state_set_add_state(states, ATK_STATE_ACTIVE);
          atk_state_set_add_state(states, ATK_STATE_SHOWING);
          atk_state_set_add_state(states, ATK_STATE_VISIBLE);
        }
        return states;
      },
      static_cast<AtkStateSet*>(nullptr));
}

}  // namespace

void WindowImpl::expose_web_view() {
  // WebKit's accessible for the view, a socket that holds the page's document, has no state
  // at all: GTK's focus reaching the view made a reader say "grayed" (disabled) before the
  // page's focused field, or instead of it. A redundant object is one GTK does not report the
  // focus of, and a reader goes through it to the document.
  if (auto* accessible = gtk_widget_get_accessible(GTK_WIDGET(web_view_)))
    atk_object_set_role(accessible, ATK_ROLE_REDUNDANT_OBJECT);
}

void WindowImpl::set_activating(bool activating) {
  if (!window_) return;
  if (activating) {
    // The window is active for readers from the moment it is asked to show with the focus:
    // the page's focused field is then what a reader hears first, and the window manager's
    // activation that follows is one it already knows. Orca 43 drops a focus in a window
    // that is not active yet, and speaks the window's name at the activation instead.
    auto* type = ATK_OBJECT_GET_CLASS(gtk_widget_get_accessible(GTK_WIDGET(window_)));
    if (type->ref_state_set != window_states_while_activating) {
      window_states = type->ref_state_set;
      type->ref_state_set = window_states_while_activating;
    }
  }
  g_object_set_data(G_OBJECT(window_), activating_key, activating ? GINT_TO_POINTER(1) : nullptr);
}

// A web page's own ways to be heard (a live region, an ARIA notification) reach only readers
// that follow them in WebKitGTK pages, and Orca 43 follows neither there. What readers speak
// from any application is an object of the notification role coming into view: here a label
// that belongs to no container, held under the window's accessible, says "showing" with each
// text.
Result<void> WindowImpl::announce(std::string_view text, std::int64_t page_keys) {
  return on_live_window<void>([text = std::string(text), page_keys](WindowImpl& self) -> Result<void> {
    // A page slowed down (by a reader's questions, among others) answers a letter while the
    // next ones wait for it: what it says then is already old.
    if (text.empty() || page_keys < self.keys_given_) return {};
    if (!self.announcer_) {
      self.announcer_ = adopt(GTK_WIDGET(g_object_ref_sink(gtk_label_new(nullptr))));
      // Shown, so that its state says visible, though it is drawn nowhere.
      gtk_widget_show(self.announcer_.get());
    }
    gtk_label_set_text(GTK_LABEL(self.announcer_.get()), text.c_str());
    auto* said = gtk_widget_get_accessible(self.announcer_.get());
    atk_object_set_role(said, ATK_ROLE_NOTIFICATION);
    atk_object_set_parent(said, gtk_widget_get_accessible(GTK_WIDGET(self.window_)));
    atk_object_notify_state_change(said, ATK_STATE_SHOWING, TRUE);
    return {};
  });
}

}  // namespace glyfo_desktop::detail
