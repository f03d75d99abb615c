// Base archive pipeline on a real-sized archive: download over loopback, verification and
// extraction. Inputs come from the environment (run-base-bench sets them):
//   QV_BENCH_ARCHIVE   the .tar.gz (with .minisig and .sha256 beside it)
//   QV_BENCH_PUBKEY    the minisign public key line
//   QV_BENCH_URL       download base URL serving <version>/sidecar-base-<version>.tar.gz
//   QV_BENCH_VERSION   that version
//   QV_BENCH_WORK      a scratch folder for downloads and extraction
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "sidecar/bootstrap/base_download.h"
#include "sidecar/bootstrap/base_verify.h"
#include "sidecar/bootstrap/blake2b512.h"

namespace {
namespace fs = std::filesystem;

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool inputs_ready(benchmark::State& state, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    if (env(name).empty()) {
      state.SkipWithError((std::string(name) + " is not set").c_str());
      return false;
    }
  }
  return true;
}

void report_bytes(benchmark::State& state, std::uint64_t bytes) {
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
}

// Signature and SHA-256 with one read of the file.
void BM_Verify(benchmark::State& state) {
  if (!inputs_ready(state, {"QV_BENCH_ARCHIVE", "QV_BENCH_PUBKEY"})) return;
  const fs::path archive = env("QV_BENCH_ARCHIVE");
  const std::string signature = read_text(archive.string() + ".minisig");
  const std::optional<std::string> checksum = read_text(archive.string() + ".sha256");
  for (auto _ : state) {
    auto verified = qv::verify_base_archive(archive, signature, checksum, env("QV_BENCH_PUBKEY"));
    if (!verified) state.SkipWithError(verified.error().message.c_str());
  }
  report_bytes(state, fs::file_size(archive));
}

// The signature alone (the yardstick is `minisign -Vm`).
void BM_VerifySignatureOnly(benchmark::State& state) {
  if (!inputs_ready(state, {"QV_BENCH_ARCHIVE", "QV_BENCH_PUBKEY"})) return;
  const fs::path archive = env("QV_BENCH_ARCHIVE");
  const std::string signature = read_text(archive.string() + ".minisig");
  for (auto _ : state) {
    auto verified = qv::verify_archive_signature(archive, signature, env("QV_BENCH_PUBKEY"));
    if (!verified) state.SkipWithError(verified.error().message.c_str());
  }
  report_bytes(state, fs::file_size(archive));
}

// One extraction into an empty scratch folder: the extracted tree is left for the caller
// to remove, so that a whole-process timing holds the extraction and nothing else.
void BM_Extract(benchmark::State& state) {
  if (!inputs_ready(state, {"QV_BENCH_ARCHIVE", "QV_BENCH_WORK"})) return;
  const fs::path archive = env("QV_BENCH_ARCHIVE");
  const fs::path target = fs::path(env("QV_BENCH_WORK")) / "extract" / "1.0.0";
  for (auto _ : state) {
    auto extracted = qv::extract_base_archive(archive, target);
    if (!extracted) state.SkipWithError(extracted.error().message.c_str());
  }
  report_bytes(state, fs::file_size(archive));
}

void BM_Download(benchmark::State& state) {
  if (!inputs_ready(state, {"QV_BENCH_URL", "QV_BENCH_VERSION", "QV_BENCH_WORK"})) return;
  const fs::path root = fs::path(env("QV_BENCH_WORK")) / "download";
  const std::string version = env("QV_BENCH_VERSION");
  std::uint64_t bytes = 0;
  for (auto _ : state) {
    auto prepared = qv::prepare_base_download(version, root / version, env("QV_BENCH_URL"), "");
    if (!prepared) {
      state.SkipWithError(prepared.error().message.c_str());
      break;
    }
    qv::StatusChannel status{qv::ProvisionIdle{}};
    auto pass = qv::download_partial_archive(prepared->plan, prepared->client, /*restarted=*/true, status.sender());
    if (!pass) state.SkipWithError(pass.error().message.c_str());
    bytes = fs::file_size(prepared->plan.partial_path);
    state.PauseTiming();
    qv::remove_partial_download(prepared->plan.partial_path);
    state.ResumeTiming();
  }
  report_bytes(state, bytes);
}

BENCHMARK(BM_Verify)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_VerifySignatureOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Extract)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Download)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

// `--blake2b-backend` prints the BLAKE2b implementation that the calibration picks on this
// processor and exits; anything else runs the benchmarks.
int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--blake2b-backend") {
    std::printf("%s\n", std::string(qv::blake2b_backend_name(qv::preferred_blake2b_backend())).c_str());
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
