// The record's security section and plugin settings as the program writes them, checked when it
// is built. The program serves no local content and its pages talk to the call bridge directly,
// so no backend has anything to apply a content security policy, response headers, a prototype
// freeze or the asset protocol to, nor a group that reads settings of its own: a value other than
// none or off would do nothing, and the build refuses it, naming the setting.
#pragma once

#include <cstddef>
#include <string_view>

#include "shell/config.hpp"

namespace corvel {

struct SectionChoices {
  std::string_view csp;      // empty: none
  std::string_view dev_csp;  // empty: none
  std::size_t headers = 0;   // extra response headers for local content
  bool freeze_prototype = false;
  bool asset_protocol_enabled = false;
  std::size_t asset_protocol_scope = 0;  // allowed paths
  shell::Pattern pattern = shell::Pattern::brownfield;
  std::size_t plugin_settings = 0;  // groups given settings of their own
};

template <SectionChoices (*make)()>
struct CheckedSections {
  static_assert(make().csp.empty(), "security setting 'csp' is not honoured: leave it unset");
  static_assert(make().dev_csp.empty(),
                "security setting 'dev_csp' is not honoured: leave it unset");
  static_assert(make().headers == 0,
                "security setting 'headers' is not honoured: give no response headers");
  static_assert(!make().freeze_prototype,
                "security setting 'freeze_prototype' is not honoured: keep it off");
  static_assert(!make().asset_protocol_enabled,
                "security setting 'asset_protocol_enabled' is not honoured: keep it off");
  static_assert(make().asset_protocol_scope == 0,
                "security setting 'asset_protocol_scope' is not honoured: keep it empty");
  static_assert(make().pattern == shell::Pattern::brownfield,
                "security setting 'pattern' is not honoured: only brownfield is carried out");
  static_assert(make().plugin_settings == 0,
                "setting 'plugin_settings' is not honoured: no command group takes settings");
};

}  // namespace corvel
