// Start-up and run of the program, driven through the headless platform.
#include "startup.hpp"

#include <gtest/gtest.h>

#include "app_config.hpp"
#include "headless_platform.hpp"
#include "z85.hpp"

namespace {

using shell::headless::Faults;
using shell::headless::HeadlessPlatform;
using shell::headless::Record;

// Holds what is left after a run. The platform is handed over to the builder, so the record is
// shared to stay readable here once the run is over.
struct Run {
  std::shared_ptr<Record> record = std::make_shared<Record>();
  shell::RunOutcome outcome;
};

Run run_program(Faults faults, std::vector<HeadlessPlatform::Action> actions = {}) {
  Run run;
  auto platform = std::make_unique<HeadlessPlatform>(run.record, std::move(faults));
  // Queued before the start, because the next line moves the platform away and leaves this pointer
  // null.
  for (auto& action : actions) platform->then(std::move(action));
  run.outcome = corvel::start(shell::Builder::create(std::move(platform)));
  return run;
}

TEST(StartUp, ClosingTheOnlyWindowEndsWithZero) {
  auto run = run_program({}, {HeadlessPlatform::close_window("main")});
  EXPECT_EQ(run.outcome.exit_code, 0);
  EXPECT_EQ(run.outcome.failure, "");
  EXPECT_EQ(run.record->config_thread_runs, 1);
  ASSERT_EQ(run.record->windows.size(), 1u);
  const auto& main = run.record->windows.front();
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.title, "Corvel");
  EXPECT_EQ(main.width, 1280);
  EXPECT_EQ(main.height, 820);
  EXPECT_EQ(main.address, corvel::make_app_config()->web_app_url->to_string());
  EXPECT_TRUE(main.menu) << "the setup hook ran after the window existed";
}

TEST(StartUp, AQuitMessageEndsWithZero) {
  auto run = run_program({}, {HeadlessPlatform::quit_message()});
  EXPECT_EQ(run.outcome.exit_code, 0);
  EXPECT_EQ(run.outcome.failure, "");
}

// Each case switches on one fault and expects exit code 101, a one-line message with a fixed
// beginning, and a window only if the failure came after its creation. Of the six, just the setup
// case gets that far.
TEST(StartUp, EachFailureGivesItsLineAndExitCode101) {
  struct Case {
    const char* name;
    Faults faults;
    std::string line_prefix;
    bool window_created;
  };
  Faults thread_create;
  thread_create.config_thread_create = true;
  Faults thread_join;
  thread_join.config_thread_join = true;
  Faults open;
  open.open = true;
  Faults random;
  random.random = true;
  Faults window;
  window.window_creation = "main";
  Faults setup;
  setup.menu_request = shell::MenuRequest::install;
  const Case cases[] = {
      {"thread", thread_create, "unable to create thread with 8MiB stack: ", false},
      {"join", thread_join, "failed to join on thread: ", false},
      {"build", open, "error while running Corvel: cannot open display", false},
      {"key", random, "error while running Corvel: cannot draw the bridge key: ", false},
      {"window", window, "Failed to setup app: cannot create window main", false},
      {"setup", setup,
       "Failed to setup app: error encountered during setup hook: the event loop refused", true},
  };
  for (const auto& c : cases) {
    // The queued close ends a run whose fault had no effect; it would then give 0, as in the first
    // test, and fail the check for 101.
    auto run = run_program(c.faults, {HeadlessPlatform::close_window("main")});
    EXPECT_EQ(run.outcome.exit_code, 101) << c.name;
    // rfind with position 0 looks only at the start, so 0 means the line begins with the prefix.
    // What follows the prefix may vary.
    EXPECT_EQ(run.outcome.failure.rfind(c.line_prefix, 0), 0u)
        << c.name << ": " << run.outcome.failure;
    EXPECT_EQ(run.outcome.failure.find('\n'), std::string::npos) << "one line";
    EXPECT_EQ(run.record->window("main") != nullptr, c.window_created) << c.name;
  }
}

TEST(StartUp, FinishPrintsOneLineOnlyForAFailedStart) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(shell::finish(shell::RunOutcome::failed("failed to join on thread: x")), 101);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "failed to join on thread: x\n");
  // GoogleTest allows one stderr capture at a time, so the first is read, and thereby ended,
  // before this one begins.
  testing::internal::CaptureStderr();
  EXPECT_EQ(shell::finish(shell::RunOutcome{0, {}}), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(StartUp, EveryRunDrawsItsOwnTwentyCharacterKey) {
  auto first = run_program({}, {HeadlessPlatform::close_window("main")});
  auto second = run_program({}, {HeadlessPlatform::close_window("main")});
  EXPECT_EQ(first.record->bridge_key.size(), 20u);
  // Z85 writes 4 bytes as 5 characters, so the 20 characters carry 16 bytes.
  auto bytes = shell::z85_decode(first.record->bridge_key);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->size(), 16u);
  EXPECT_NE(first.record->bridge_key, second.record->bridge_key);
}

TEST(StartUp, LookupByAnotherLabelFindsNoWindow) {
  std::vector<std::string> found;
  auto record = std::make_shared<Record>();
  auto platform = std::make_unique<HeadlessPlatform>(record);
  // Kept because the unique_ptr is moved into the builder below; the move leaves the object where
  // it is, so actions can still be queued through this pointer while its new owner lives.
  auto* raw = platform.get();
  auto builder = shell::Builder::create(std::move(platform));
  auto context = builder.build_context(corvel::make_context);
  ASSERT_TRUE(context);
  auto app = std::move(builder).build(std::move(*context));
  ASSERT_TRUE(app);
  // Runs inside run(), while the window exists, so it is queued before the close. Labels that
  // differ in case or by a trailing space must find nothing.
  raw->then([&](shell::headless::HeadlessEvents&) {
    for (const char* label : {"main", "Main", "main ", "", "other"}) {
      if ((*app)->find_window(label)) found.emplace_back(label);
    }
  });
  raw->then(HeadlessPlatform::close_window("main"));
  EXPECT_EQ((*app)->run({}).exit_code, 0);
  EXPECT_EQ(found, std::vector<std::string>{"main"});
}

}  // namespace
