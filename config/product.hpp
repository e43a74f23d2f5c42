// The product's own values, chosen once here. The build refuses values of the wrong form.
#pragma once

#include <string_view>

#include "forms.hpp"

namespace corvel::product {

inline constexpr std::string_view name = "Corvel";
inline constexpr std::string_view version = "0.1.0";
inline constexpr std::string_view identifier = "com.corvelhq.corvel";
inline constexpr std::string_view description = "Corvel desktop shell";
inline constexpr std::string_view package_name = "corvel-desktop";

#if defined(CORVEL_TEST_BUILD)
// Test builds talk to loopback fixtures only.
inline constexpr std::string_view web_app_url = CORVEL_TEST_APP_URL;
inline constexpr std::string_view public_site_url = CORVEL_TEST_SITE_URL;
inline constexpr std::string_view windows_update_url =
    "https://127.0.0.1:47445/windows/stable/manifest";
inline constexpr bool site_url_may_have_port = true;
#else
inline constexpr std::string_view web_app_url = "https://app.corvelhq.com/";
inline constexpr std::string_view public_site_url = "https://www.corvelhq.com";
// The signed update manifest that corvel-update.exe reads (updater/, README "Updates").
inline constexpr std::string_view windows_update_url =
    "https://updates.corvelhq.com/windows/stable/manifest";
inline constexpr bool site_url_may_have_port = false;
#endif
inline constexpr std::string_view dev_server_url = "http://localhost:5173/";
// The signed apt repository that the Debian package names as its source of updates. The program
// never asks it anything: apt does.
inline constexpr std::string_view apt_repository_url = "https://apt.corvelhq.com/";

// Set by a packaging build (CORVEL_BUNDLE_TYPE in CMake); empty otherwise.
inline constexpr std::string_view bundle_type = CORVEL_BUNDLE_TYPE;

inline constexpr std::string_view about_author = "Dana Whitfield";
inline constexpr std::string_view about_comments =
    "Built for the trades \xE2\x80\x94 one platform for mechanical, electrical and plumbing "
    "contractors";
// The space after \xA9 ends the escape; without it the digits of the year would be read as part of
// it.
inline constexpr std::string_view about_copyright = "\xC2\xA9 2026 Corvel Technologies Inc.";

static_assert(forms::is_application_identifier(identifier),
              "the application identifier must be three lower-case labels ending in corvel");
static_assert(forms::is_web_app_url(web_app_url),
              "the web application URL must be an https origin followed by /");
static_assert(forms::is_public_site_url(public_site_url, site_url_may_have_port),
              "the public web site URL must be https:// and a host name, with no apostrophe, "
              "backslash or line break");
static_assert(forms::is_web_app_url(apt_repository_url),
              "the apt repository URL must be an https origin followed by /");
static_assert(windows_update_url.starts_with("https://"), "the update address must be https");
static_assert(forms::is_dev_server_url(dev_server_url),
              "the development server URL must be http://<local host>:5173/");
static_assert(forms::is_bundle_type(bundle_type), "the bundle type must be empty, deb or nsis");

}  // namespace corvel::product
