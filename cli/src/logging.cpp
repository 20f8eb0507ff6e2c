/*
 * Sends both the "velquor" logger and a nameless default logger to one shared standard-error sink;
 * configure_logging has to run before set_log_level, which looks up the logger it registered.
 */
#include "logging.hpp"

#include <spdlog/cfg/env.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <memory>

namespace velquor::cli {

void configure_logging() {
  const auto sink = std::make_shared<spdlog::sinks::stderr_sink_mt>();
  auto logger = std::make_shared<spdlog::logger>("velquor", sink);
  spdlog::initialize_logger(logger);
  spdlog::set_default_logger(std::make_shared<spdlog::logger>("", sink));
  // After registration, which gives every logger the global pattern.
  sink->set_pattern("[%n] [%l] %v");
  spdlog::cfg::load_env_levels();
}

bool set_log_level(std::string_view level) {
  const auto parsed = spdlog::level::from_str(std::string(level));
  // from_str answers off for names it does not know, so off counts only when spelled out.
  if (parsed == spdlog::level::off && level != "off") return false;
  spdlog::get("velquor")->set_level(parsed);
  return true;
}

}  // namespace velquor::cli
