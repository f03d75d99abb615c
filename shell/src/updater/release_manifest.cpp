/*
 * Reads the manifest in two stages: the parser checks the top-level fields and keeps the platforms
 * object as it is, and one platform's entry is checked only when it is asked for. A broken entry
 * for another platform therefore does not spoil the release. Malformed input comes back as an
 * error text.
 */
#include "updater/release_manifest.h"

namespace qv::updater {
namespace {

Result<std::optional<std::string>, std::string> optional_text(const Json& object, const char* key) {
  const auto it = object.find(key);
  // A missing key and an explicit null both count as no text; a value of another type, such as 5,
  // is an error.
  if (it == object.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return fail(std::string("the update manifest's `") + key + "` is not a string");
  return std::optional<std::string>(it->get<std::string>());
}

}  // namespace

Result<ReleaseManifest, std::string> parse_release_manifest(std::string_view text) {
  // The depth is judged on the raw text, before the parser builds a tree from it.
  if (json_nesting_exceeds(text)) {
    return fail("the update manifest nests deeper than " + std::to_string(kMaxJsonDepth) + " levels");
  }
  // With exceptions off, bad JSON yields a discarded value, which has to be caught before the
  // first lookup.
  Json raw = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (raw.is_discarded()) return fail(std::string("the update manifest is not valid JSON"));
  if (!raw.is_object()) return fail(std::string("the update manifest is not a JSON object"));

  ReleaseManifest manifest;
  const auto version = raw.find("version");
  if (version == raw.end() || !version->is_string()) {
    return fail(std::string("the update manifest has no `version` string"));
  }
  manifest.version_text = version->get<std::string>();
  auto parsed = SemVer::parse(manifest.version_text);
  if (!parsed) return fail("the update manifest's version `" + manifest.version_text + "` is not a semantic version");
  manifest.version = std::move(*parsed);

  auto notes = optional_text(raw, "notes");
  if (!notes) return fail(std::move(notes).error());
  manifest.notes = std::move(*notes);
  auto pub_date = optional_text(raw, "pub_date");
  if (!pub_date) return fail(std::move(pub_date).error());
  manifest.pub_date = std::move(*pub_date);

  const auto platforms = raw.find("platforms");
  if (platforms == raw.end() || !platforms->is_object()) {
    return fail(std::string("the update manifest has no `platforms` object"));
  }
  // The iterator points into raw, so this copy has to be made before raw is moved away.
  manifest.platforms = *platforms;
  manifest.raw = std::move(raw);
  return manifest;
}

Result<PlatformRelease, std::string> ReleaseManifest::platform(std::string_view target) const {
  const auto entry = platforms.find(std::string(target));
  if (entry == platforms.end()) {
    return fail("the platform `" + std::string(target) + "` was not found in the update manifest");
  }
  // For an entry that is not an object, such as a bare string, both iterators are mere
  // placeholders; the condition below tests is_object first and so never looks at them.
  const auto url = entry->is_object() ? entry->find("url") : entry->end();
  const auto signature = entry->is_object() ? entry->find("signature") : entry->end();
  if (!entry->is_object() || url == entry->end() || !url->is_string() || signature == entry->end() ||
      !signature->is_string()) {
    return fail("the update manifest's `" + std::string(target) + "` entry needs a `url` and a `signature` string");
  }
  return PlatformRelease{url->get<std::string>(), signature->get<std::string>()};
}

}  // namespace qv::updater
