// Sequential round trips of a page's calls over the GTK bridge in a real WebKitGTK webview: an
// allowed cheap command (app.version) read, judged and run by the core ("judged"), against a bare
// round trip over the same mechanism (page script, isolated bridge script, message handler with
// reply) that answers at once without reading or judging anything ("bare"), and against the
// engine's own round trip: the page posts straight to a script message handler with reply in its
// own world, which answers at once ("raw"), the least any bridge over WebKit's messages can
// cost. The shell side takes the times: in a page that calls again as soon as an answer arrives,
// the time between two calls' arrivals is one whole round trip as the page sees it.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bridge.hpp"
#include "bridge_message.hpp"
#include "page_bridge.hpp"
#include "page_commands.hpp"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kKey = "Hq7#kw:2^ZpL!x0=R$vb";
constexpr const char* kOrigin = "https://127.0.0.1:47743/";
constexpr std::size_t kWarmUp = 500;
constexpr std::size_t kCalls = 5000;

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

struct Figures {
  double p50_us = 0;
  double p99_us = 0;
  double calls_per_second = 0;
};

struct Run {
  std::vector<Clock::time_point> arrivals;
  bool finished = false;
};

// Notes one arrival; false once the run has all it needs.
bool arrived(Run& run) {
  if (run.finished) return false;
  run.arrivals.push_back(Clock::now());
  if (run.arrivals.size() > kWarmUp + kCalls) {
    run.finished = true;
    gtk_main_quit();
    return false;
  }
  return true;
}

gboolean on_raw_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                        gpointer data) {
  if (!arrived(*static_cast<Run*>(data))) return TRUE;
  auto answer = shell::gtk::GObjectPtr<JSCValue>::adopt(
      jsc_value_new_string(jsc_value_get_context(value), "0.1.0"));
  webkit_script_message_reply_return_value(reply, answer.get());
  return TRUE;
}

// With no sink: the raw page and handler.
Figures measure(const shell::gtk::BridgeSink* answer) {
  Run run;
  run.arrivals.reserve(kWarmUp + kCalls + 1);
  GtkWidget* window = gtk_offscreen_window_new();
  gtk_window_set_default_size(GTK_WINDOW(window), 400, 300);
  auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  std::unique_ptr<shell::gtk::PageBridge> bridge;
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
  gulong raw_handler = 0;
  if (answer != nullptr) {
    auto created = shell::gtk::PageBridge::create(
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
  webkit_web_view_load_html(view, answer != nullptr ? kPage : kRawPage, kOrigin);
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
  for (std::size_t i = kWarmUp + 1; i < run.arrivals.size(); ++i) {
    trips.push_back(
        std::chrono::duration<double, std::micro>(run.arrivals[i] - run.arrivals[i - 1]).count());
  }
  const double total_s =
      std::chrono::duration<double>(run.arrivals.back() - run.arrivals[kWarmUp]).count();
  std::sort(trips.begin(), trips.end());
  auto at = [&](double share) {
    return trips[static_cast<std::size_t>(share * static_cast<double>(trips.size() - 1))];
  };
  return {at(0.50), at(0.99), static_cast<double>(trips.size()) / total_s};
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
  const shell::gtk::BridgeSink bare = [](std::string_view message, const shell::PageReply& reply) {
    auto call = shell::decode_call(message);
    if (!call) return;
    reply(shell::encode_reply(call->document, call->id, R"({"ok":true,"value":"0.1.0"})"));
  };
  const shell::gtk::BridgeSink judged = [&core](std::string_view message,
                                                const shell::PageReply& reply) {
    core.handle(shell::PageCall{"main", "main", message, std::nullopt}, reply);
  };

  std::printf("%zu sequential calls of plugin:app|version after %zu to warm up\n", kCalls, kWarmUp);
  std::printf("%-8s %-6s %10s %10s %10s\n", "run", "mode", "p50 us", "p99 us", "calls/s");
  for (int round = 1; round <= 2; ++round) {
    for (const auto& [name, sink] :
         {std::pair{"raw", static_cast<const shell::gtk::BridgeSink*>(nullptr)},
          std::pair{"bare", &bare}, std::pair{"judged", &judged}}) {
      const Figures figures = measure(sink);
      std::printf("%-8d %-6s %10.1f %10.1f %10.0f\n", round, name, figures.p50_us, figures.p99_us,
                  figures.calls_per_second);
      std::fflush(stdout);
    }
  }
  return 0;
}
