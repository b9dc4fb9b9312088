/*
 * Holds one process-wide log sink behind a mutex and hands each record to it.
 */
#include "glyfo_core/log.hpp"

#include <memory>
#include <mutex>
#include <utility>

namespace glyfo_core::log {
namespace {

std::mutex sink_mutex;
// Shared ownership keeps a sink alive for a call already under way, even if install replaces it
// meanwhile.
std::shared_ptr<const Sink> current_sink;

}  // namespace

std::string_view level_name(Level level) noexcept {
  switch (level) {
    case Level::Error: return "ERROR";
    case Level::Warn: return "WARN";
    case Level::Info: return "INFO";
    case Level::Debug: return "DEBUG";
    case Level::Trace: return "TRACE";
  }
  return "INFO";
}

void install(Sink sink) {
  // An empty Sink removes the sink, so later records are dropped. The allocation happens before
  // the lock is taken.
  auto next = sink ? std::make_shared<const Sink>(std::move(sink)) : nullptr;
  const std::lock_guard lock(sink_mutex);
  current_sink = std::move(next);
}

void write(Level level, std::string_view record_target, std::string_view message) noexcept {
  std::shared_ptr<const Sink> sink;
  {
    const std::lock_guard lock(sink_mutex);
    // The sink is called after the lock is released, so a slow sink does not hold up install or
    // other writers.
    sink = current_sink;
  }
  if (!sink) return;
  try {
    (*sink)(level, record_target, message);
  } catch (...) {
    // A logger must never take the program down; the record is lost.
  }
}

}  // namespace glyfo_core::log
