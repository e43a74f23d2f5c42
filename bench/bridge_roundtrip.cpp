// Sequential round trips of a page's calls over the GTK bridge in a real WebKitGTK webview: an
// allowed cheap command (app.version) read, judged and run by the core ("judged"), against a bare
// round trip over the same mechanism (page script, isolated keyed script, message handler with
// reply) that answers at once without reading or judging anything ("bare"), and against the
// engine's own round trip: the page posts straight to a script message handler with reply in its
// own world, which answers at once ("raw"), the least any bridge over WebKit's messages can
// cost. The shell side takes the times: in a page that calls again as soon as an answer arrives,
// the time between two calls' arrivals is one whole round trip as the page sees it. The last
// column is the median over the calls of this (the UI) process's peak resident set between a
// call's arrival and the next one's above what it was at the first, over 32 MiB: for the big round
// trips, the memory a call holds against its argument's size.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "bridge.hpp"
#include "page_commands.hpp"
#include "page_transport.hpp"
#include "wire_message.hpp"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kKey = "Hq7#kw:2^ZpL!x0=R$vb";
constexpr const char* kOrigin = "https://127.0.0.1:47743/";

constexpr const char* kPage = R"(<!doctype html><html><body><script>
(async function () {
  for (;;) await window.__corvelShell.invoke('plugin:app|version');
})();
</script></body></html>)";

constexpr const char* kRawPage = R"(<!doctype html><html><body><script>
(async function () {
  var handler = window.webkit.messageHandlers.raw;
  for (;;) await handler.postMessage('plugin:app|version');
})();
</script></body></html>)";

// The big round trips: a 32 MiB string sent and answered in full, as basename answers a path
// without separators, and the engine's own round trip of the same string echoed by its handler.
constexpr const char* kBigPage = R"(<!doctype html><html><body><script>
(async function () {
  var text = 'x'.repeat(32 * 1024 * 1024 - 1) + 'y';
  for (;;) await window.__corvelShell.invoke('plugin:path|basename', {path: text});
})();
</script></body></html>)";

constexpr const char* kRawBigPage = R"(<!doctype html><html><body><script>
(async function () {
  var handler = window.webkit.messageHandlers.raw;
  var text = 'x'.repeat(32 * 1024 * 1024 - 1) + 'y';
  for (;;) await handler.postMessage(text);
})();
</script></body></html>)";

// 2,000 calls issued at once, again as soon as all are answered: the calls/s column is the
// bridge's throughput.
constexpr const char* kBurstPage = R"(<!doctype html><html><body><script>
(async function () {
  for (;;) {
    var calls = [];
    for (var i = 0; i < 2000; i++) calls.push(window.__corvelShell.invoke('plugin:app|version'));
    await Promise.all(calls);
  }
})();
</script></body></html>)";

constexpr const char* kRawBurstPage = R"(<!doctype html><html><body><script>
(async function () {
  var handler = window.webkit.messageHandlers.raw;
  for (;;) {
    var calls = [];
    for (var i = 0; i < 2000; i++) calls.push(handler.postMessage('plugin:app|version'));
    await Promise.all(calls);
  }
})();
</script></body></html>)";

// How many calls a measurement makes, and which pages it shows.
struct Workload {
  std::size_t warm_up;
  std::size_t calls;
  const char* page;
  const char* raw_page;
  bool follows_memory;  // reads the resident set at each call (too dear for the small calls)
};
constexpr Workload kSmall{500, 5000, kPage, kRawPage, false};
constexpr Workload kBurst{2000, 10000, kBurstPage, kRawBurstPage, false};
constexpr Workload kBig{1, 6, kBigPage, kRawBigPage, true};

struct Figures {
  double p50_us = 0;
  double p99_us = 0;
  double calls_per_second = 0;
  double peak_mib = 0;  // the median of the resident set's peak during a call above its start
};

// This process's resident set, in KiB.
long resident_kib() {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return 0;
  char line[256];
  long kib = 0;
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::strncmp(line, "VmRSS:", 6) == 0) kib = std::atol(line + 6);
  }
  std::fclose(status);
  return kib;
}

// Follows the resident set every millisecond on a thread of its own until destroyed.
class PeakResidentSet {
 public:
  PeakResidentSet() : start_(resident_kib()), peak_(start_.load()) {
    sampler_ = std::thread([this] {
      while (!done_.load()) {
        peak_.store(std::max(peak_.load(), resident_kib()));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  ~PeakResidentSet() {
    done_.store(true);
    sampler_.join();
  }
  // The peak above the start since the last restart; the start is now from here.
  double restart() {
    const long now = resident_kib();
    const double above = static_cast<double>(std::max(peak_.load(), now) - start_.load()) / 1024;
    start_.store(now);
    peak_.store(now);
    return above;
  }

 private:
  std::atomic<long> start_;
  std::atomic<long> peak_;
  std::atomic<bool> done_{false};
  std::thread sampler_;
};

struct Run {
  Workload load;
  std::vector<Clock::time_point> arrivals;
  bool finished = false;
  PeakResidentSet* memory = nullptr;
  std::vector<double> call_peaks_mib;
};

// Notes one arrival; false once the run has all it needs.
bool arrived(Run& run) {
  if (run.finished) return false;
  run.arrivals.push_back(Clock::now());
  if (run.memory != nullptr) {
    const double peak = run.memory->restart();
    if (run.arrivals.size() > run.load.warm_up + 1) run.call_peaks_mib.push_back(peak);
  }
  if (run.arrivals.size() > run.load.warm_up + run.load.calls) {
    run.finished = true;
    gtk_main_quit();
    return false;
  }
  return true;
}

gboolean on_raw_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                        gpointer data) {
  if (!arrived(*static_cast<Run*>(data))) return TRUE;
  // The page's text back as it came: the least a handler that answers with its argument does.
  shell::gtk::GCharPtr text(jsc_value_to_string(value));
  auto answer = shell::gtk::GObjectPtr<JSCValue>::adopt(
      jsc_value_new_string(jsc_value_get_context(value), text.get()));
  webkit_script_message_reply_return_value(reply, answer.get());
  return TRUE;
}

// With no sink: the raw page and handler.
Figures measure(const Workload& load, const shell::gtk::TransportSink* answer) {
  std::optional<PeakResidentSet> memory;
  if (load.follows_memory) memory.emplace();
  Run run{load, {}, false, memory ? &*memory : nullptr, {}};
  run.arrivals.reserve(load.warm_up + load.calls + 1);
  GtkWidget* window = gtk_offscreen_window_new();
  gtk_window_set_default_size(GTK_WINDOW(window), 400, 300);
  auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  std::unique_ptr<shell::gtk::PageTransport> bridge;
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
  gulong raw_handler = 0;
  if (answer != nullptr) {
    auto created = shell::gtk::PageTransport::create(
        view, kKey, [&](std::string_view message, const shell::PageReply& reply) {
          if (arrived(run)) (*answer)(message, reply);
        });
    if (!created) {
      std::fprintf(stderr, "%s\n", created.error_text().c_str());
      return {};
    }
    bridge = std::move(*created);
  } else {
    raw_handler = g_signal_connect(manager, "script-message-with-reply-received::raw",
                                   G_CALLBACK(on_raw_message), &run);
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, "raw", nullptr);
  }
  gtk_widget_show_all(window);
  webkit_web_view_load_html(view, answer != nullptr ? load.page : load.raw_page, kOrigin);
  const guint guard = g_timeout_add_seconds(
      120,
      [](gpointer) -> gboolean {
        gtk_main_quit();
        return G_SOURCE_REMOVE;
      },
      nullptr);
  gtk_main();
  if (run.finished) g_source_remove(guard);
  if (raw_handler != 0) g_signal_handler_disconnect(manager, raw_handler);
  bridge.reset();
  gtk_widget_destroy(window);
  if (!run.finished) {
    std::fprintf(stderr, "the page made %zu calls only\n", run.arrivals.size());
    return {};
  }

  std::vector<double> trips;
  for (std::size_t i = load.warm_up + 1; i < run.arrivals.size(); ++i) {
    trips.push_back(
        std::chrono::duration<double, std::micro>(run.arrivals[i] - run.arrivals[i - 1]).count());
  }
  const double total_s =
      std::chrono::duration<double>(run.arrivals.back() - run.arrivals[load.warm_up]).count();
  std::sort(trips.begin(), trips.end());
  auto at = [&](double share) {
    return trips[static_cast<std::size_t>(share * static_cast<double>(trips.size() - 1))];
  };
  std::sort(run.call_peaks_mib.begin(), run.call_peaks_mib.end());
  return {at(0.50), at(0.99), static_cast<double>(trips.size()) / total_s,
          run.call_peaks_mib.empty() ? 0 : run.call_peaks_mib[run.call_peaks_mib.size() / 2]};
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  shell::BridgeSetup setup;
  setup.key = std::string(kKey);
  setup.web_app_url = *shell::Url::parse(kOrigin);
  setup.table = &corvel::page_command_table();
  setup.app = {"Corvel", "0.1.0", "com.corvelhq.corvel"};
  shell::Bridge core(std::move(setup));

  // Bare: the call is read for its document and id only, and answered without a judge.
  const shell::gtk::TransportSink bare = [](std::string_view message,
                                            const shell::PageReply& reply) {
    auto call = shell::decode_call(message, shell::NoByteArguments{});
    if (!call) return;
    reply(shell::encode_reply(call->document, call->id, R"({"ok":true,"value":"0.1.0"})"));
  };
  const shell::gtk::TransportSink judged = [&core](std::string_view message,
                                                   const shell::PageReply& reply) {
    core.handle("main", "main", shell::PageCall{message, std::nullopt}, reply);
  };

  std::printf("%zu sequential calls of plugin:app|version after %zu to warm up;\n", kSmall.calls,
              kSmall.warm_up);
  std::printf("%zu in bursts of 2,000 issued at once (burst-raw: the engine's handler);\n",
              kBurst.calls);
  std::printf("%zu of a 32 MiB string (big-raw: echoed by the engine's handler, big: basename)\n",
              kBig.calls);
  std::printf("%-8s %-9s %10s %10s %10s %10s\n", "run", "mode", "p50 us", "p99 us", "calls/s",
              "peak/32MiB");
  // --small-only: everything but the big strings; --only MODE: one mode (to profile it).
  const bool small_only = argc > 1 && std::string_view(argv[1]) == "--small-only";
  const std::string_view only = argc > 2 && std::string_view(argv[1]) == "--only" ? argv[2] : "";
  for (int round = 1; round <= 2; ++round) {
    for (const auto& [name, load, sink] :
         {std::tuple{"raw", kSmall, static_cast<const shell::gtk::TransportSink*>(nullptr)},
          std::tuple{"bare", kSmall, &bare}, std::tuple{"judged", kSmall, &judged},
          std::tuple{"burst-raw", kBurst, static_cast<const shell::gtk::TransportSink*>(nullptr)},
          std::tuple{"burst", kBurst, &judged},
          std::tuple{"big-raw", kBig, static_cast<const shell::gtk::TransportSink*>(nullptr)},
          std::tuple{"big", kBig, &judged}}) {
      if (small_only && load.page == kBig.page) continue;
      if (!only.empty() && only != name) continue;
      const Figures figures = measure(load, sink);
      std::printf("%-8d %-9s %10.1f %10.1f %10.1f %10.2f\n", round, name, figures.p50_us,
                  figures.p99_us, figures.calls_per_second, figures.peak_mib / 32);
      std::fflush(stdout);
    }
  }
  return 0;
}
