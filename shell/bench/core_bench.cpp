// Core hot paths: serving an embedded UI file (lookup, decompression) and dispatching a
// small synchronous page call.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "app/command_table.h"
#include "lib/app.h"
#include "lib/assets.h"
#include "lib/task_runtime.h"
#include "sidecar/bootstrap/base_provision_status.h"

namespace {

// The largest "/assets/index-*.js": the UI's script bundle.
const qv::EmbeddedAsset* main_script() {
  const qv::EmbeddedAsset* largest = nullptr;
  for (const qv::EmbeddedAsset& asset : qv::embedded_assets()) {
    // Only a strictly larger script replaces the current one, so the first of two equal sizes
    // stays. With no match the result is null, which callers must test.
    if (asset.path.starts_with("/assets/index-") && asset.path.ends_with(".js") &&
        (!largest || asset.size > largest->size)) {
      largest = &asset;
    }
  }
  return largest;
}

// Times a lookup that hits, using a key taken from the embedded table itself.
void BM_AssetLookup(benchmark::State& state) {
  const qv::EmbeddedAsset* script = main_script();
  if (!script) return state.SkipWithError("no embedded UI (build ui/dist first)");
  // The key is copied before the loop so that building the string is not timed.
  const std::string path(script->path);
  for (auto _ : state) benchmark::DoNotOptimize(qv::find_embedded_asset(path));
}
BENCHMARK(BM_AssetLookup);

// Times a lookup for a name shaped like a script bundle's. The key is fixed text, so this runs
// without an embedded UI too.
void BM_AssetLookupMiss(benchmark::State& state) {
  const std::string path = "/assets/index-00000000.js";
  for (auto _ : state) benchmark::DoNotOptimize(qv::find_embedded_asset(path));
}
BENCHMARK(BM_AssetLookupMiss);

void BM_MainScriptLookupAndDecompress(benchmark::State& state) {
  const qv::EmbeddedAsset* script = main_script();
  if (!script) return state.SkipWithError("no embedded UI (build ui/dist first)");
  const std::string path(script->path);
  state.SetLabel(path + ": " + std::to_string(script->compressed.size()) + " -> " + std::to_string(script->size) +
                 " bytes");
  for (auto _ : state) {
    // The lookup is timed along with the decompression. Its result is dereferenced untested
    // because the path came from the table.
    auto bytes = qv::decompress_asset(*qv::find_embedded_asset(path));
    benchmark::DoNotOptimize(bytes);
  }
  // Throughput counts the unpacked size: 10 iterations of a 2,000,000-byte script report
  // 20,000,000 bytes.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * script->size));
}
BENCHMARK(BM_MainScriptLookupAndDecompress)->Unit(benchmark::kMillisecond);

// A platform without a window: actions do nothing, posted functions are dropped without being run,
// and folder queries give no path.
class NullPlatform : public qv::platform::Platform {
 public:
  bool post_to_main(std::function<void()>) override { return false; }
  void post_to_main_after(std::chrono::milliseconds, std::function<void()>) override {}
  void close_main_window() override {}
  void emit_to_page(std::string_view, std::string) override {}
  void present_main_window() override {}
  std::optional<std::string> open_url(const std::string&) override { return std::nullopt; }
  std::optional<std::filesystem::path> resource_dir() const override { return std::nullopt; }
  std::optional<std::filesystem::path> app_data_dir() const override { return std::nullopt; }
  std::optional<std::filesystem::path> app_log_dir() const override { return std::nullopt; }
};

// Adds up the lengths of the answers, not their number, so an empty answer leaves both totals
// unchanged.
class CountingResponder : public qv::Responder {
 public:
  void resolve(std::string json) override { resolved += json.size(); }
  void reject(std::string json) override { rejected += json.size(); }
  std::size_t resolved = 0;
  std::size_t rejected = 0;
};

// A page call from name to answer, as the main thread runs it.
void run_sync_dispatch(benchmark::State& state, const std::string& command, const qv::Json& arguments) {
  // The runtime and the platform are declared before the app that uses them, so they are destroyed
  // after it. All of this setup stays outside the timed loop.
  qv::TaskRuntime runtime(1, 1);
  NullPlatform platform;
  qv::App app(runtime);
  app.attach_platform(platform);
  qv::StatusChannel status(qv::ProvisionDownloading{48'234'496, 1'073'741'824});
  app.manage(std::make_shared<qv::BaseProvisionState>(qv::BaseProvisionState{status.receiver()}));
  auto responder = std::make_shared<CountingResponder>();
  for (auto _ : state) {
    // Building the call is part of the measured time; the responder is shared by all iterations.
    qv::InvokeCall call{command, arguments, responder};
    benchmark::DoNotOptimize(qv::invoke_handler(app, call));
  }
  // Checked once after the loop: a single non-empty rejection in any iteration fails the run, and
  // so does a command that never answered with text. Without this, the timing of a failing command
  // would pass for a result.
  if (responder->rejected > 0 || responder->resolved == 0) state.SkipWithError("the command did not resolve");
}

void BM_DispatchBaseProvisionStatus(benchmark::State& state) {
  run_sync_dispatch(state, "base_provision_status", qv::Json::object());
}
BENCHMARK(BM_DispatchBaseProvisionStatus);

// Writing to /dev/null discards the contents, so the dispatch is timed without storing data on a
// disk.
void BM_DispatchWriteTextFileToDevNull(benchmark::State& state) {
  run_sync_dispatch(state, "write_text_file", qv::Json{{"path", "/dev/null"}, {"contents", "redacted text"}});
}
BENCHMARK(BM_DispatchWriteTextFileToDevNull);

}  // namespace

// Supplies main, which runs the benchmarks that the BENCHMARK lines registered during static
// initialisation.
BENCHMARK_MAIN();
