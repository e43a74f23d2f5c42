// The bundle type: which package the program came from, from the record to the page's answer.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "app_config.hpp"
#include "headless_platform.hpp"
#include "page_call_text.hpp"
#include "product.hpp"

namespace {

// What plugin:app|bundle_type answers a page of the web application in a run of the whole
// application built from `context`.
std::optional<nlohmann::json> bundle_type_answer(shell::Context context) {
  using shell::headless::HeadlessPlatform;
  auto record = std::make_shared<shell::headless::Record>();
  auto platform = std::make_unique<HeadlessPlatform>(record);
  // The origin is copied out first, because build below takes the context by move.
  const std::string origin = context.config.web_app_url->origin();
  // Filled by the reply callback during run. It stays empty when no reply comes, so a call that is
  // never answered differs from one answered with null.
  std::optional<nlohmann::json> answer;
  platform
      ->then([&](shell::headless::HeadlessEvents& events) {
        // The key is read when the action runs, not when it is queued: at that earlier point the
        // application has not been built.
        const std::string text = page_call_text(record->bridge_key, origin,
                                                "plugin:app|bundle_type", nlohmann::json::object());
        events.window("main").page_call(shell::PageCall{text, std::nullopt},
                                        [&](std::string_view reply) { answer = answer_of(reply); });
      })
      .then(HeadlessPlatform::close_window("main"));
  auto app = shell::Builder::create(std::move(platform)).build(std::move(context));
  EXPECT_TRUE(app) << app.error_text();
  // EXPECT_TRUE lets the function go on, and ASSERT_TRUE cannot be used in a function that returns
  // a value, so a failed build needs its own return before the dereference.
  if (!app) return std::nullopt;
  EXPECT_EQ((*app)->run([](shell::App&, shell::RunEvent) {}).exit_code, 0);
  return answer;
}

TEST(BundleType, APlainBuildSaysItCameFromNoPackage) {
  EXPECT_EQ(corvel::product::bundle_type, "");
  auto config = corvel::make_app_config();
  ASSERT_TRUE(config) << config.error_text();
  EXPECT_EQ(config->packaging.bundle_type, std::nullopt);
}

TEST(BundleType, ThePageHearsThePackageTheRecordNames) {
  const struct {
    std::optional<std::string> bundle_type;
    nlohmann::json value;
  } cases[] = {
      {std::nullopt, nullptr},
      {"deb", "deb"},
      {"nsis", "nsis"},
  };
  for (const auto& c : cases) {
    auto context = corvel::make_context();
    ASSERT_TRUE(context) << context.error_text();
    // Overwriting the field after make_context lets one test binary try each package, whatever its
    // own build says.
    context->config.packaging.bundle_type = c.bundle_type;
    // For nullopt the expected reply is ok true with value null. The helper's own nullopt is no
    // JSON at all, so it fails this comparison.
    EXPECT_EQ(bundle_type_answer(std::move(*context)),
              (nlohmann::json{{"ok", true}, {"value", c.value}}))
        << c.bundle_type.value_or("none");
  }
}

// Names are compared whole and case-sensitively: deb passes, while DEB, debian and deb with a
// space at either end do not.
TEST(BundleType, OnlyTheKnownPackagesAreBundleTypes) {
  const struct {
    std::string_view type;
    bool ok;
  } cases[] = {
      {"", true},      {"deb", true},   {"nsis", true},    {"rpm", false}, {"DEB", false},
      {" deb", false}, {"deb ", false}, {"debian", false}, {"nsi", false}, {"msi", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(corvel::forms::is_bundle_type(c.type), c.ok) << c.type;
  }
}

}  // namespace
