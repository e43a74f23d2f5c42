// What a window does when the process behind its page ends unexpectedly (a crash, the kernel's
// out-of-memory killer): it loads the web application again by itself, unless the last time was
// only a short while ago; then it shows the crash page and leaves the next try to the user, so
// that a page that keeps crashing never becomes a reload loop.
#pragma once

#include <chrono>
#include <optional>

namespace shell {

class CrashRecovery {
 public:
  using Clock = std::chrono::steady_clock;
  // Two ends of the page's process within this time make a crash loop.
  static constexpr Clock::duration loop_window = std::chrono::seconds(30);

  enum class Action { reload, show_crash_page };

  Action process_ended(Clock::time_point now) {
    const bool again_soon = last_ && now - *last_ < loop_window;
    last_ = now;
    return again_soon ? Action::show_crash_page : Action::reload;
  }

 private:
  std::optional<Clock::time_point> last_;
};

}  // namespace shell
