// A run of the program's application over the headless backend: the backend is told what
// happens, in order, and records what the core had it do.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "app_config.hpp"
#include "headless_platform.hpp"

class AppRun {
 public:
  AppRun() : record(std::make_shared<shell::headless::Record>()) {
    auto made = std::make_unique<shell::headless::HeadlessPlatform>(record);
    platform = made.get();
    owned_platform = std::move(made);
    auto made_context = corvel::make_context();
    EXPECT_TRUE(made_context) << made_context.error_text();
    if (!made_context) return;
    context.emplace(std::move(*made_context));
    app = context->config.web_app_url->origin();
    home = shell::window_address(context->config.windows.at(0), context->config)->to_string();
  }

  // Runs the application until its last window is gone; its exit code.
  int run(shell::SetupHook setup = nullptr) {
    auto builder = shell::Builder::create(std::move(owned_platform));
    if (setup) builder.setup(std::move(setup));
    auto built = std::move(builder).build(std::move(*context));
    EXPECT_TRUE(built) << built.error_text();
    if (!built) return -1;
    return (*built)->run([](shell::App&, shell::RunEvent) {}).exit_code;
  }

  std::shared_ptr<shell::headless::Record> record;
  shell::headless::HeadlessPlatform* platform;
  std::unique_ptr<shell::headless::HeadlessPlatform> owned_platform;
  std::optional<shell::Context> context;
  std::string app;   // the application's origin
  std::string home;  // the address the window loads first
};
