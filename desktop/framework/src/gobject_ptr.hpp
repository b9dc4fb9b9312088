// Ownership of GLib and GObject values: one unique_ptr flavour per way of freeing.
#pragma once

#include <glib-object.h>
#include <glib.h>

#include <memory>
#include <string>

namespace glyfo_desktop::detail {

struct GObjectUnref {
  void operator()(gpointer object) const noexcept {
    if (object) g_object_unref(object);
  }
};

// Holds one reference. Adopt a reference you own (a *_new result); use ref() for a
// borrowed pointer you want to keep.
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

template <class T>
GObjectPtr<T> adopt(T* object) noexcept {
  return GObjectPtr<T>(object);
}

template <class T>
GObjectPtr<T> ref(T* object) noexcept {
  if (object) g_object_ref(object);
  return GObjectPtr<T>(object);
}

struct GFree {
  void operator()(gpointer memory) const noexcept { g_free(memory); }
};
using GCharPtr = std::unique_ptr<gchar, GFree>;

struct GErrorFree {
  void operator()(GError* error) const noexcept {
    if (error) g_error_free(error);
  }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

// For the GError** out-parameter of a GLib call:  GErrorOut err; call(..., err.out());
class GErrorOut {
 public:
  GError** out() noexcept { return &raw_; }
  explicit operator bool() const noexcept { return raw_ != nullptr; }
  std::string message() const { return raw_ && raw_->message ? raw_->message : "unknown error"; }
  const GError* get() const noexcept { return raw_; }
  GErrorOut() = default;
  GErrorOut(const GErrorOut&) = delete;
  GErrorOut& operator=(const GErrorOut&) = delete;
  ~GErrorOut() {
    if (raw_) g_error_free(raw_);
  }

 private:
  GError* raw_ = nullptr;
};

struct GVariantUnref {
  void operator()(GVariant* v) const noexcept {
    if (v) g_variant_unref(v);
  }
};
using GVariantPtr = std::unique_ptr<GVariant, GVariantUnref>;

// Reference-counted GLib values that are not GObjects, each with its own unref.
template <class T, void (*Free)(T*)>
struct BoxedUnref {
  void operator()(T* value) const noexcept {
    if (value) Free(value);
  }
};
template <class T, void (*Free)(T*)>
using GBoxedPtr = std::unique_ptr<T, BoxedUnref<T, Free>>;

using GBytesPtr = GBoxedPtr<GBytes, g_bytes_unref>;
using GUriPtr = GBoxedPtr<GUri, g_uri_unref>;

}  // namespace glyfo_desktop::detail
