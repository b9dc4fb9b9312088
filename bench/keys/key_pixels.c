// Key press -> last pixel change of a window, from outside, as a person sees it: the key goes
// in through XTest, every change of the window's pixels (and its children's) comes back as an
// XDamage notification, and a key counts as drawn at its last change once nothing has changed
// for a settle time. Not a test: it measures and prints one line per figure.
//
//   glyfo_key_pixels keys   WINDOW SETTLE_MS KEY...
//       one line per key: "<key> <ms> <frames>", frames being the bursts of changes it drew
//       (changes less than FRAME_GAP_MS apart are one frame): 1 when the letter and what it
//       changed in the page came on screen together
//   glyfo_key_pixels type   WINDOW SETTLE_MS INTERVAL_MS TEXT
//       types TEXT a key every INTERVAL_MS; prints "lag <ms>": last change - last key
//   glyfo_key_pixels cycles WINDOW SETTLE_MS COUNT SHORTCUT TEXT
//       COUNT times: SHORTCUT until the window maps, TEXT, Escape until it unmaps; prints
//       "cycles <count> <ms>". A SHORTCUT of "signal:PID" sends that process SIGUSR1 instead
//       (a program without a shortcut of its own, such as the plain page)
//
// A KEY is an X keysym name, modifiers joined with '+': "a", "BackSpace", "ctrl+shift+super+e".
// WINDOW is an X window id (decimal or 0x hex). Keys of TEXT are its characters (letters,
// digits and spaces).
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <X11/keysym.h>

#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

enum { max_windows = 64, max_combo = 8 };

static Display* display;
static int damage_event;
static Window watched[max_windows];
static Damage damages[max_windows];
static int watched_count;
static Window target;
static int target_mapped;  // as the last Map/UnmapNotify said
static int frames;         // bursts of damage since the count was last reset

// Shorter than any frame interval: a window's changes of one frame arrive well within it.
enum { FRAME_GAP_MS = 8 };

static double now_ms(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec * 1000.0 + (double)ts.tv_nsec / 1e6;
}

static void watch_tree(Window window) {
  if (watched_count == max_windows) return;
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes)) return;
  // Input-only windows have no pixels to watch.
  if (attributes.class == InputOutput) {
    watched[watched_count] = window;
    damages[watched_count] = XDamageCreate(display, window, XDamageReportNonEmpty);
    ++watched_count;
  }
  Window root = 0;
  Window parent = 0;
  Window* children = NULL;
  unsigned int count = 0;
  if (XQueryTree(display, window, &root, &parent, &children, &count)) {
    for (unsigned int i = 0; i < count; ++i) watch_tree(children[i]);
    if (children) XFree(children);
  }
}

// The events come in; returns the time of the last damage among them, or `last` when none.
// Damage is taken away at once, so the next change notifies again. Every wait goes through
// here, so no map or unmap of the window goes unseen.
static double drain(double last) {
  while (XPending(display)) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == damage_event + XDamageNotify) {
      const XDamageNotifyEvent* notify = (const XDamageNotifyEvent*)&event;
      XDamageSubtract(display, notify->damage, None, None);
      double now = now_ms();
      if (last <= 0 || now - last > FRAME_GAP_MS) ++frames;
      last = now;
    } else if (event.type == MapNotify && event.xmap.window == target) {
      target_mapped = 1;
    } else if (event.type == UnmapNotify && event.xunmap.window == target) {
      target_mapped = 0;
    }
  }
  return last;
}

static void wait_event(double ms) {
  XFlush(display);
  if (XPending(display)) return;
  struct pollfd fd = {ConnectionNumber(display), POLLIN, 0};
  poll(&fd, 1, ms < 0 ? 0 : (int)(ms + 0.5));
}

// Waits for the window's first change after `since`, then until it has not changed for
// `settle` ms (at most `limit` ms after `since` in all); returns the time of its last change,
// or 0 when it did not change.
static double settle_after(double since, double settle, double limit) {
  double last = 0;
  for (;;) {
    last = drain(last);
    double now = now_ms();
    if (now - since >= limit) return last;
    if (last == 0) {
      // Nothing drawn yet: wait for the first change up to the limit.
      wait_event(limit - (now - since));
      continue;
    }
    if (now - last >= settle) return last;
    wait_event(settle - (now - last));
  }
}

// Returns once the window has not changed for `settle` ms.
static void quiet(double settle) {
  double last = now_ms();
  for (;;) {
    last = drain(last);
    double now = now_ms();
    if (now - last >= settle) return;
    wait_event(settle - (now - last));
  }
}

static int combo_codes(const char* name, KeyCode* codes) {
  char buffer[128];
  snprintf(buffer, sizeof buffer, "%s", name);
  int count = 0;
  for (char* part = strtok(buffer, "+"); part && count < max_combo; part = strtok(NULL, "+")) {
    const char* keysym_name = part;
    if (strcmp(part, "ctrl") == 0) keysym_name = "Control_L";
    else if (strcmp(part, "shift") == 0) keysym_name = "Shift_L";
    else if (strcmp(part, "super") == 0) keysym_name = "Super_L";
    else if (strcmp(part, "alt") == 0) keysym_name = "Alt_L";
    else if (strcmp(part, " ") == 0) keysym_name = "space";
    KeySym keysym = XStringToKeysym(keysym_name);
    KeyCode code = keysym == NoSymbol ? 0 : XKeysymToKeycode(display, keysym);
    if (!code) {
      fprintf(stderr, "unknown key %s\n", part);
      exit(2);
    }
    codes[count++] = code;
  }
  return count;
}

// Presses and releases the keys of a combination; returns the time of the press.
static double press(const char* name) {
  KeyCode codes[max_combo];
  int count = combo_codes(name, codes);
  double at = now_ms();
  for (int i = 0; i < count; ++i) XTestFakeKeyEvent(display, codes[i], True, CurrentTime);
  for (int i = count - 1; i >= 0; --i) XTestFakeKeyEvent(display, codes[i], False, CurrentTime);
  XFlush(display);
  return at;
}

static const char* key_of(char ch, char* buffer) {
  if (ch == ' ') return "space";
  buffer[0] = ch;
  buffer[1] = 0;
  return buffer;
}

static int run_keys(double settle, int count, char** keys) {
  for (int i = 0; i < count; ++i) {
    quiet(settle);  // whatever was still drawing
    double at = press(keys[i]);
    frames = 0;
    double last = settle_after(at, settle, 5000);
    printf("%s %.1f %d\n", keys[i], last > 0 ? last - at : -1.0, frames);
    fflush(stdout);
  }
  return 0;
}

static int run_type(double settle, double interval, const char* text) {
  quiet(settle);
  double start = now_ms();
  double last_key = 0;
  double last_change = 0;
  size_t length = strlen(text);
  for (size_t i = 0; i < length; ++i) {
    double due = start + (double)i * interval;
    while (now_ms() < due) {
      last_change = drain(last_change);
      wait_event(due - now_ms());
    }
    char buffer[2];
    last_key = press(key_of(text[i], buffer));
  }
  double after = settle_after(last_key, settle, 10000);
  if (after > 0) last_change = after;
  printf("lag %.1f\n", last_change > last_key ? last_change - last_key : 0.0);
  return 0;
}

static int wait_mapped(int want, double limit) {
  double since = now_ms();
  for (;;) {
    drain(0);
    if (target_mapped == want) return 1;
    if (now_ms() - since > limit) return 0;
    wait_event(10);
  }
}

static void bring(const char* shortcut) {
  if (strncmp(shortcut, "signal:", 7) == 0) {
    kill((pid_t)atol(shortcut + 7), SIGUSR1);
  } else {
    press(shortcut);
  }
}

static int run_cycles(double settle, int count, const char* shortcut, const char* text) {
  XWindowAttributes attributes;
  XGetWindowAttributes(display, target, &attributes);
  target_mapped = attributes.map_state == IsViewable;
  double start = now_ms();
  for (int i = 0; i < count; ++i) {
    while (!target_mapped) {
      bring(shortcut);
      if (wait_mapped(1, 2000)) break;
    }
    settle_after(now_ms(), settle, 2000);
    for (const char* ch = text; *ch; ++ch) {
      char buffer[2];
      press(key_of(*ch, buffer));
    }
    settle_after(now_ms(), settle, 2000);
    while (target_mapped) {
      press("Escape");
      if (wait_mapped(0, 300)) break;
    }
  }
  printf("cycles %d %.0f\n", count, now_ms() - start);
  return 0;
}

int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: %s keys|type|cycles WINDOW SETTLE_MS ...\n", argv[0]);
    return 2;
  }
  display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "no display\n");
    return 1;
  }
  int error_base = 0;
  int major = 0;
  int minor = 0;
  if (!XDamageQueryExtension(display, &damage_event, &error_base) ||
      !XTestQueryExtension(display, &error_base, &error_base, &major, &minor)) {
    fprintf(stderr, "the display lacks XDamage or XTest\n");
    return 1;
  }
  target = (Window)strtoul(argv[2], NULL, 0);
  double settle = atof(argv[3]);
  XSelectInput(display, target, StructureNotifyMask);
  watch_tree(target);
  XSync(display, False);

  const char* mode = argv[1];
  if (strcmp(mode, "keys") == 0) return run_keys(settle, argc - 4, argv + 4);
  if (strcmp(mode, "type") == 0 && argc == 6) return run_type(settle, atof(argv[4]), argv[5]);
  if (strcmp(mode, "cycles") == 0 && argc == 7) return run_cycles(settle, atoi(argv[4]), argv[5], argv[6]);
  fprintf(stderr, "bad arguments\n");
  return 2;
}
