// The updater's release manifest and the semantic versions in it. The input is a manifest;
// after a NUL byte, a second version to order against the first.
#include <string>

#include "fuzz_check.h"
#include "updater/release_manifest.h"

namespace {

using qv::Json;
using qv::updater::SemVer;

void check_version(const SemVer& version) {
  // Written out, a version reads back as itself, build part included.
  auto again = SemVer::parse(version.to_string());
  FUZZ_CHECK(again && qv::updater::compare(*again, version) == 0);
  FUZZ_CHECK(again->build == version.build && again->pre_release == version.pre_release);
  FUZZ_CHECK(qv::updater::compare(version, version) == 0);
}

void check_order(const SemVer& a, const SemVer& b) {
  const int ab = qv::updater::compare(a, b);
  const int ba = qv::updater::compare(b, a);
  FUZZ_CHECK(ab == -ba);
  FUZZ_CHECK(ab >= -1 && ab <= 1);
  // The build part never counts.
  SemVer a_built = a;
  a_built.build = "fuzz";
  FUZZ_CHECK(qv::updater::compare(a_built, b) == ab);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto [manifest_text, other_version] = qv::fuzz::split_at_nul(qv::fuzz::as_text(data, size));
  auto manifest = qv::updater::parse_release_manifest(manifest_text);
  const Json full = qv::parse_json(manifest_text);
  if (!manifest) {
    FUZZ_CHECK(manifest.error().starts_with("the update manifest"));
  } else {
    FUZZ_CHECK(full.is_object() && full.at("version") == manifest->version_text);
    FUZZ_CHECK(full.at("platforms").is_object() && manifest->platforms == full.at("platforms"));
    FUZZ_CHECK(manifest->raw == full);
    check_version(manifest->version);
    if (manifest->notes) FUZZ_CHECK(full.at("notes") == *manifest->notes);
    auto release = manifest->platform(qv::updater::kPlatformTarget);
    if (release) {
      const Json& entry = full.at("platforms").at(std::string(qv::updater::kPlatformTarget));
      FUZZ_CHECK(entry.at("url") == release->url && entry.at("signature") == release->signature);
    }
  }

  auto first = SemVer::parse(manifest_text);
  auto second = SemVer::parse(other_version);
  if (first) check_version(*first);
  if (second) check_version(*second);
  if (first && second) check_order(*first, *second);
  return 0;
}
