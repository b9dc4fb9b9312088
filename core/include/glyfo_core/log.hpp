// The one process-wide logging facade. Libraries write through it; the program installs
// the sink (its log file) at start. Without a sink, records go nowhere.
#pragma once

#include <functional>
#include <string_view>

namespace glyfo_core::log {

enum class Level { Error, Warn, Info, Debug, Trace };

// Upper-case name of a level: "ERROR", "WARN", "INFO", "DEBUG", "TRACE".
std::string_view level_name(Level level) noexcept;

// Every record of the program uses this target.
inline constexpr std::string_view target = "glyfo";

using Sink = std::function<void(Level, std::string_view target, std::string_view message)>;

// Replaces the sink; an empty function removes it. Safe to call from any thread.
void install(Sink sink);

// Hands one record to the sink. Never throws: a failing sink drops the record.
void write(Level level, std::string_view record_target, std::string_view message) noexcept;

inline void error(std::string_view message) noexcept { write(Level::Error, target, message); }
inline void warn(std::string_view message) noexcept { write(Level::Warn, target, message); }
inline void info(std::string_view message) noexcept { write(Level::Info, target, message); }
inline void debug(std::string_view message) noexcept { write(Level::Debug, target, message); }

}  // namespace glyfo_core::log
