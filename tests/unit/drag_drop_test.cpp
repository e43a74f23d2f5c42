// Drag-and-drop over a window, from the backend's report to the listeners of the window's page,
// through the application the program builds and the headless backend.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app_config.hpp"
#include "headless_platform.hpp"
#include "page_call_text.hpp"

namespace {

using shell::DragDropEvent;
using shell::DragDropPhase;
using shell::headless::HeadlessPlatform;
using shell::headless::Record;

// Captures the label and the event by copy, because the returned action outlives this function's
// parameters.
HeadlessPlatform::Action drag(std::string label, DragDropEvent event) {
  return [=](shell::headless::HeadlessEvents& events) { events.window(label).drag_drop(event); };
}

// The whole script is queued on the platform before the application is built: four listen calls,
// the drag reports, then the closing of the window. The platform is moved into the builder, so the
// test keeps its own share of the record and reads the deliveries from it after the run.
TEST(DragDrop, EachPhaseReachesTheListenersOfItsWindowInOrder) {
  auto record = std::make_shared<Record>();
  auto platform = std::make_unique<HeadlessPlatform>(record);
  auto context = corvel::make_context();
  ASSERT_TRUE(context) << context.error_text();
  // Copied out now, since the context is moved into build further down.
  const std::string app = context->config.web_app_url->origin();
  // The page of the window listens to each of the four events, with a handler of its own.
  const char* names[] = {"shell://drag-enter", "shell://drag-over", "shell://drag-drop",
                         "shell://drag-leave"};
  std::vector<nlohmann::json> answers;
  std::uint32_t handler = 0;
  // Handlers are numbered 1 to 4 in the order of the names, so drag-drop gets 3 and drag-leave
  // gets 4, although the script below reports a leave first.
  for (const char* name : names) {
    ++handler;
    // The name and the handler change with each turn of the loop and are copied; the record, the
    // origin and the answers are taken by reference and live until the test ends.
    platform->then([&, name, handler](shell::headless::HeadlessEvents& events) {
      const std::string text = page_call_text(
          record->bridge_key, app, "plugin:event|listen",
          {{"event", name}, {"handler", handler}, {"target", {{"kind", "Any"}}}}, handler);
      events.window("main").page_call(
          shell::PageCall{text, std::nullopt},
          [&](std::string_view reply) { answers.push_back(answer_of(reply)); });
    });
  }
  const std::vector<std::string> files = {"/home/u/plan.pdf", "/home/u/Schäden 2.png"};
  // Two drags: the first enters, moves and leaves, the second enters and drops.
  platform->then(drag("main", {DragDropPhase::enter, files, {10, 20.5}}))
      .then(drag("main", {DragDropPhase::over, {}, {11, 21}}))
      .then(drag("main", {DragDropPhase::leave, {}, {}}))
      .then(drag("gone", {DragDropPhase::drop, files, {1, 1}}))
      .then(drag("main", {DragDropPhase::enter, {files[0]}, {0, 819}}))
      .then(drag("main", {DragDropPhase::drop, {files[0]}, {640, 410}}))
      .then(HeadlessPlatform::close_window("main"));
  auto built = shell::Builder::create(std::move(platform)).build(std::move(*context));
  ASSERT_TRUE(built) << built.error_text();
  EXPECT_EQ((*built)->run([](shell::App&, shell::RunEvent) {}).exit_code, 0);

  ASSERT_EQ(answers.size(), std::size(names));
  for (const nlohmann::json& answer : answers) EXPECT_EQ(answer["ok"], true) << answer.dump();
  struct Expected {
    const char* name;
    std::uint32_t handler;
    const char* payload;
  };
  // In delivery order, with the handler registered for each name: 1, 2, 4, 1, 3. An over carries
  // only its position, and a leave an empty object.
  const Expected expected[] = {
      {"shell://drag-enter", 1,
       R"({"paths": ["/home/u/plan.pdf", "/home/u/Schäden 2.png"],
           "position": {"x": 10, "y": 20.5}})"},
      {"shell://drag-over", 2, R"({"position": {"x": 11, "y": 21}})"},
      {"shell://drag-leave", 4, R"({})"},
      // The drop on a window that does not exist is not reported.
      {"shell://drag-enter", 1,
       R"({"paths": ["/home/u/plan.pdf"], "position": {"x": 0, "y": 819}})"},
      {"shell://drag-drop", 3,
       R"({"paths": ["/home/u/plan.pdf"], "position": {"x": 640, "y": 410}})"},
  };
  const auto& delivered = record->commands.deliveries["main"];
  // The loop counts by the deliveries but also indexes the expected rows, so a differing count
  // must stop the test before it reads past the array.
  ASSERT_EQ(delivered.size(), std::size(expected));
  for (std::size_t i = 0; i < delivered.size(); ++i) {
    const nlohmann::json event = nlohmann::json::parse(delivered[i]);
    EXPECT_EQ(event["kind"], "event") << i;
    EXPECT_EQ(event["document"], "doc-1") << i;
    EXPECT_EQ(event["event"], expected[i].name) << i;
    EXPECT_EQ(event["handler"], expected[i].handler) << i;
    // Both sides are compared as parsed JSON, so spacing and the order of keys do not matter.
    EXPECT_EQ(event["payload"], nlohmann::json::parse(expected[i].payload)) << i;
  }
  EXPECT_EQ(record->commands.deliveries.size(), 1u) << "only the window's own webview hears";
}

}  // namespace
