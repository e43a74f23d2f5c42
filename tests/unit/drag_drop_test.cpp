// Drag-and-drop over a window, from the backend's report to the shell's event channel.
#include <gtest/gtest.h>

#include "drag_drop_event.hpp"
#include "event_channel.hpp"
#include "headless_platform.hpp"

namespace {

using shell::DragDropEvent;
using shell::DragDropPhase;
using shell::headless::HeadlessPlatform;
using shell::headless::Record;

shell::Context one_window() {
  shell::Context context;
  context.config.identifier = "com.example.corvel";
  shell::WindowEntry main;
  main.url = *shell::Url::parse("https://app.example.com/");
  context.config.windows.push_back(main);
  return context;
}

HeadlessPlatform::Action drag(std::string label, DragDropEvent event) {
  return [=](shell::PlatformEvents& events) { events.drag_drop(label, event); };
}

TEST(DragDrop, EachPhaseReachesTheEventChannelOfItsWindowInOrder) {
  auto record = std::make_shared<Record>();
  auto platform = std::make_unique<HeadlessPlatform>(record);
  const std::vector<std::string> files = {"/home/u/plan.pdf", "/home/u/Schäden 2.png"};
  platform->then(drag("main", {DragDropPhase::enter, files, {10, 20.5}}))
      .then(drag("main", {DragDropPhase::over, {}, {11, 21}}))
      .then(drag("main", {DragDropPhase::leave, {}, {}}))
      .then(drag("gone", {DragDropPhase::drop, files, {1, 1}}))
      .then(drag("main", {DragDropPhase::enter, {files[0]}, {0, 819}}))
      .then(drag("main", {DragDropPhase::drop, {files[0]}, {640, 410}}))
      .then(HeadlessPlatform::close_window("main"));
  auto app = shell::Builder::create(std::move(platform)).build(one_window());
  ASSERT_TRUE(app) << app.error_text();
  std::vector<shell::ShellEvent> seen;
  shell::event_channel(**app).attach(
      [&](const shell::ShellEvent& event) { seen.push_back(event); });
  EXPECT_EQ((*app)->run([](shell::App&, shell::RunEvent) {}).exit_code, 0);

  struct Expected {
    const char* name;
    const char* payload;
  };
  const Expected expected[] = {
      {"shell://drag-enter",
       R"({"paths": ["/home/u/plan.pdf", "/home/u/Schäden 2.png"],
           "position": {"x": 10, "y": 20.5}})"},
      {"shell://drag-over", R"({"position": {"x": 11, "y": 21}})"},
      {"shell://drag-leave", R"({})"},
      // The drop on a window that does not exist is not reported.
      {"shell://drag-enter", R"({"paths": ["/home/u/plan.pdf"], "position": {"x": 0, "y": 819}})"},
      {"shell://drag-drop", R"({"paths": ["/home/u/plan.pdf"], "position": {"x": 640, "y": 410}})"},
  };
  ASSERT_EQ(seen.size(), std::size(expected));
  for (std::size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].name, expected[i].name) << i;
    EXPECT_EQ(seen[i].payload, nlohmann::json::parse(expected[i].payload)) << i;
    EXPECT_EQ(seen[i].window_label, "main") << i;
  }
}

}  // namespace
