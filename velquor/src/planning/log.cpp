/*
 * Finds the logger registered as "velquor" with spdlog, or creates and registers one without
 * sinks. The static shared pointer keeps it alive even if it is later dropped from the registry.
 */
#include "log.hpp"

#include <spdlog/spdlog.h>

#include <memory>

namespace velquor::detail {

spdlog::logger& find_or_create_logger() {
  static const std::shared_ptr<spdlog::logger> instance = [] {
    if (auto registered = spdlog::get("velquor")) return registered;
    auto own = std::make_shared<spdlog::logger>("velquor");
    try {
      spdlog::initialize_logger(own);
    } catch (const spdlog::spdlog_ex&) {
      // Another thread or the application registered one in between.
      if (auto raced = spdlog::get("velquor")) return raced;
    }
    return own;
  }();
  return *instance;
}

}  // namespace velquor::detail
