// How window, webview and monitor facts look to the page.
#pragma once

#include <nlohmann/json.hpp>

#include "shell/backend/command_backend.hpp"

namespace shell {

inline nlohmann::json to_json(const PhysicalPosition& position) {
  // Each inner pair begins with a string, which is what makes the library build an object and not
  // an array of arrays.
  return {{"x", position.x}, {"y", position.y}};
}

inline nlohmann::json to_json(const PhysicalSize& size) {
  return {{"width", size.width}, {"height", size.height}};
}

inline nlohmann::json to_json(const MonitorFacts& monitor) {
  // A monitor without a name keeps the key, with null as its value.
  return {{"name", monitor.name ? nlohmann::json(*monitor.name) : nlohmann::json()},
          {"position", to_json(monitor.position)},
          {"size", to_json(monitor.size)},
          {"workArea",
           {{"position", to_json(monitor.work_area_position)},
            {"size", to_json(monitor.work_area_size)}}},
          {"scaleFactor", monitor.scale_factor}};
}

inline nlohmann::json to_json(const std::optional<MonitorFacts>& monitor) {
  // No monitor at all is null, not an object with empty fields.
  return monitor ? to_json(*monitor) : nlohmann::json();
}

}  // namespace shell
