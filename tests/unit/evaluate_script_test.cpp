// Evaluate script: straight to the webview on the loop thread, posted from any other thread.
#include <gtest/gtest.h>

#include <thread>

#include "app_config.hpp"
#include "headless_platform.hpp"

namespace {

using shell::headless::HeadlessPlatform;
using shell::headless::Record;

TEST(EvaluateScript, FromAnotherThreadItIsPostedToTheLoopAndFailsOnceTheLoopHasEnded) {
  auto record = std::make_shared<Record>();
  auto platform = std::make_unique<HeadlessPlatform>(record);
  auto* loop = platform.get();
  auto app = shell::Builder::create(std::move(platform)).build(*corvel::make_context());
  ASSERT_TRUE(app);

  // Starts as a failure, so the check after the run passes only if the worker really stored its
  // own result.
  shell::Status from_worker = shell::errors::platform("not called");
  // Starts at a count the record never reaches here, so the 0 expected below must have been read
  // by the worker.
  std::size_t scripts_seen_by_worker = 99;
  loop->then([&](shell::headless::HeadlessEvents&) {
    shell::Webview& webview = (*app)->find_window("main")->webview();
    std::thread worker([&] {
      from_worker = webview.evaluate_script("worker()");
      scripts_seen_by_worker = record->window("main")->scripts.size();
    });
    // Joining inside the callback holds the loop until the worker is done. evaluate_script must
    // therefore return without waiting for the loop, or both threads would hang.
    worker.join();
    EXPECT_TRUE(webview.evaluate_script("loop()"));
  });
  EXPECT_EQ((*app)->run({}).exit_code, 0);

  EXPECT_TRUE(from_worker) << from_worker.error_text();
  EXPECT_EQ(scripts_seen_by_worker, 0u) << "the worker's request waits for the loop";
  // The worker asked first but comes second: its script was still queued when the loop thread's
  // went straight through.
  EXPECT_EQ(record->window("main")->scripts, (std::vector<std::string>{"loop()", "worker()"}));

  shell::Status late;
  std::thread after(
      [&] { late = (*app)->find_window("main")->webview().evaluate_script("late()"); });
  after.join();
  EXPECT_FALSE(late);
  EXPECT_EQ(late.error_text(), "the event loop has ended");
  EXPECT_EQ(record->window("main")->scripts.size(), 2u);
}

}  // namespace
