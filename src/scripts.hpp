// The program's scripts, labels and menu ids.
#pragma once

#include <string>
#include <string_view>

namespace corvel {

inline constexpr std::string_view main_window_label = "main";

inline constexpr std::string_view about_page_id = "about_page";
inline constexpr std::string_view website_id = "website";

inline constexpr std::string_view help_label = "Help";
inline constexpr std::string_view about_label = "About Corvel";
inline constexpr std::string_view about_page_label = "About Corvel (full page)";
inline constexpr std::string_view website_label = "Corvel Website";

inline constexpr std::string_view about_page_script = "window.location.href='/app/about'";

// Evaluated in every page that has finished loading: window.open and clicks on links with
// target="_blank" navigate this window instead of asking for a new one.
inline constexpr std::string_view navigation_patch = R"JS(
(function () {
  if (window.__corvelBlankPatch) return;
  window.__corvelBlankPatch = 1;
  window.open = function (u) { try { if (u) window.location.assign(u); } catch (e) {} return null; };
  document.addEventListener('click', function (e) {
    var a = e.target && e.target.closest ? e.target.closest('a[target="_blank"]') : null;
    if (a && a.getAttribute('href')) { e.preventDefault(); window.location.assign(a.href); }
  }, true);
})();
)JS";

// The script of the `website` command; the site URL has no apostrophe, backslash or line break.
std::string website_script();

}  // namespace corvel
