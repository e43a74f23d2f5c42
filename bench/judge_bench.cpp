// The judge alone, per call, and the core's whole handling of one call from a page.
#include <benchmark/benchmark.h>

#include <string>

#include "bridge.hpp"
#include "judge.hpp"
#include "page_commands.hpp"
#include "wire_message.hpp"

namespace {

// Times the core's work on a page's call in growing slices, without a webview. The judge
// benchmarks share one helper that calls judge_call directly, the decoding ones turn JSON text
// into a call, and the handling ones send that text through a whole Bridge and count the bytes of
// its answers. Setup stays outside the timed loops. The messages, the judge's configuration and
// the bridge's setup take their key from the same constant, so a changed key stays matched
// everywhere but in the wrong-key case.
constexpr std::string_view kKey = "Hq7#kw:2^ZpL!x0=R$vb";
constexpr std::string_view kApp = "https://app.corvel.test/app/projects/42";

// The byte argument of the image group, as its registration declares it.
class ImageBytes final : public shell::ByteArguments {
 public:
  // Both names must match: an argument called "bytes" of another command is not reported as taking
  // bytes.
  bool takes_bytes(std::string_view command, std::string_view argument) const override {
    return command == "plugin:image|from_bytes" && argument == "bytes";
  }
};

void judge(benchmark::State& state, std::string_view key, std::string_view origin,
           std::string_view command) {
  // Parsed once, before timing, and kept in a local because the configuration holds a pointer to
  // it.
  const shell::Url web_app = *shell::Url::parse("https://app.corvel.test/");
  const shell::JudgeConfig config{kKey, &web_app, {}, &corvel::page_command_table()};
  // Key, origin and command are what the cases vary; the two "main" names stay the same.
  const shell::CallSite call{key, origin, "main", "main", command};
  for (auto _ : state) {
    shell::Verdict verdict = shell::judge_call(config, call);
    benchmark::DoNotOptimize(verdict);
  }
}

void JudgeGranted(benchmark::State& state) {
  judge(state, kKey, kApp, "plugin:window|internal_toggle_maximize");
}
void JudgeRefusedOutsideTheTable(benchmark::State& state) {
  judge(state, kKey, kApp, "plugin:window|set_title");
}
void JudgeRefusedRemote(benchmark::State& state) {
  judge(state, kKey, "https://www.corvel.test/", "plugin:app|bundle_type");
}
// Differs from the configured key in its last character only, with the same length, so neither the
// length nor an early character tells them apart.
void JudgeWrongKey(benchmark::State& state) {
  judge(state, "Hq7#kw:2^ZpL!x0=R$vc", kApp, "plugin:app|bundle_type");
}
BENCHMARK(JudgeGranted);
BENCHMARK(JudgeRefusedOutsideTheTable);
BENCHMARK(JudgeRefusedRemote);
BENCHMARK(JudgeWrongKey);

// A call as the keyed script writes it, around the page's own text.
const std::string& message() {
  // Built on the first call and kept, so later iterations reuse the same text. The key and the
  // address go through dump_json, which supplies their quotes; the literals around them have none.
  static const std::string text = std::string(R"({"key":)") + shell::dump_json(std::string(kKey)) +
                                  R"(,"origin":"https://app.corvel.test","url":)" +
                                  shell::dump_json(std::string(kApp)) +
                                  R"(,"document":"3f1c0a9e5b7d2468ace0b1d2e3f40516","id":7,)"
                                  R"("command":"plugin:app|version","args":{}})";
  return text;
}

void DecodeCall(benchmark::State& state) {
  for (auto _ : state) {
    auto call = shell::decode_call(message(), ImageBytes{});
    benchmark::DoNotOptimize(call);
  }
}
BENCHMARK(DecodeCall);

shell::BridgeSetup bench_setup() {
  shell::BridgeSetup setup;
  setup.key = std::string(kKey);
  setup.web_app_url = *shell::Url::parse("https://app.corvel.test/");
  setup.table = &corvel::page_command_table();
  setup.app = {"Corvel", "0.1.0", "com.corvelhq.corvel"};
  return setup;
}

// Read, judge, run app.version and write the answer.
void HandleCall(benchmark::State& state) {
  shell::Bridge bridge(bench_setup());
  std::size_t answered = 0;
  // Adding up the sizes makes each answer count towards a result that is used after the loop.
  const shell::PageReply reply = [&](std::string_view answer) { answered += answer.size(); };
  for (auto _ : state)
    bridge.handle("main", "main", shell::PageCall{message(), std::nullopt}, reply);
  benchmark::DoNotOptimize(answered);
}
BENCHMARK(HandleCall);

// The core's share of a 32 MiB string's round trip: basename of a path without separators
// answers the same text.
void HandleBigCall(benchmark::State& state) {
  // The path is 33,554,432 letters, none of which needs escaping in JSON, so it is joined in
  // directly.
  const std::string text = std::string(R"({"key":)") + shell::dump_json(std::string(kKey)) +
                           R"(,"origin":"https://app.corvel.test","url":)" +
                           shell::dump_json(std::string(kApp)) +
                           R"(,"document":"3f1c0a9e5b7d2468ace0b1d2e3f40516","id":7,)"
                           R"("command":"plugin:path|basename","args":{"path":")" +
                           std::string(32 << 20, 'x') + R"("}})";
  shell::Bridge bridge(bench_setup());
  std::size_t answered = 0;
  const shell::PageReply reply = [&](std::string_view answer) { answered += answer.size(); };
  for (auto _ : state) bridge.handle("main", "main", shell::PageCall{text, std::nullopt}, reply);
  // If no answer carried a single byte, the run reports an error instead of passing for a
  // measurement.
  if (answered == 0) state.SkipWithError("the call was not answered");
  benchmark::DoNotOptimize(answered);
}
BENCHMARK(HandleBigCall)->Unit(benchmark::kMillisecond);

// Reading a 32 MiB byte argument (plugin:image|from_bytes), written as the page's JSON writes an
// array of numbers.
void DecodeBigByteArray(benchmark::State& state) {
  std::string text = std::string(R"({"key":)") + shell::dump_json(std::string(kKey)) +
                     R"(,"origin":"https://app.corvel.test","url":)" +
                     shell::dump_json(std::string(kApp)) +
                     R"(,"document":"3f1c0a9e5b7d2468ace0b1d2e3f40516","id":7,)"
                     R"("command":"plugin:image|from_bytes","args":{"bytes":[)";
  // Values run 0 to 255 over and over. Each cycle takes 658 digits and 256 commas, 914 bytes, so
  // the 131,072 cycles make about 114 MiB of text for 32 MiB of bytes.
  for (std::size_t i = 0; i < (32u << 20); ++i) {
    // The comma goes before each number but the first, since JSON allows none after the last.
    if (i != 0) text += ',';
    text += std::to_string(i % 256);
  }
  text += "]}}";
  for (auto _ : state) {
    auto call = shell::decode_call(text, ImageBytes{});
    if (!call) state.SkipWithError("the call was not read");
    benchmark::DoNotOptimize(call);
  }
}
BENCHMARK(DecodeBigByteArray)->Unit(benchmark::kMillisecond);

}  // namespace
