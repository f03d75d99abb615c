// The two URL schemes of the main web view: the embedded UI's keys and the local PDFs of the
// preview. A PDF is served only from under the home folder, whatever the URL says; the
// checks run against a small real tree with links pointing out of it.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz_check.h"
#include "platform/asset_protocol.h"

namespace {

namespace fs = std::filesystem;
using qv::platform::AssetAccess;

fs::path g_root;  // holds home/ and, beside it, files that must stay out of reach
fs::path g_home;

void touch(const fs::path& path) { std::ofstream(path) << "%PDF-1.4\n"; }

void make_tree() {
  g_root = fs::temp_directory_path() / ("qv-fuzz-assets-" + std::to_string(::getpid()));
  g_home = g_root / "home";
  fs::create_directories(g_home / "docs" / "deep");
  fs::create_directories(g_root / "outside");
  fs::create_directories(g_root / "home2");
  touch(g_home / "a.pdf");
  touch(g_home / "docs" / "b.pdf");
  touch(g_home / "docs" / "deep" / "c d.pdf");
  touch(g_home / "notes.txt");
  touch(g_home / "UPPER.PDF");
  touch(g_root / "outside" / "secret.pdf");
  touch(g_root / "home2" / "x.pdf");
  touch(g_root / "top.pdf");
  fs::create_symlink(g_root / "outside" / "secret.pdf", g_home / "link.pdf");
  fs::create_symlink(g_root / "outside", g_home / "out");
  fs::create_symlink("../home2", g_home / "sibling");
  fs::create_directory_symlink(g_home / "docs", g_home / "docs-link");
  fs::create_directory(g_home / "folder.pdf");
}

// The fuzzer's path is taken relative to the tree: "/a.pdf" names <home>/a.pdf.
void check_access(const fs::path& decoded) {
  const fs::path requested = g_home.string() + decoded.string();
  const auto decision = qv::platform::check_asset_access(requested, g_home);
  if (decision.access != AssetAccess::Allowed) return;
  const std::string file = decision.file.string();
  const std::string home = fs::canonical(g_home).string() + "/";
  FUZZ_CHECK(file.starts_with(home) && file.size() > home.size());
  std::string extension = file.substr(file.size() - std::min<std::size_t>(4, file.size()));
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  FUZZ_CHECK(extension == ".pdf");
  FUZZ_CHECK(fs::is_regular_file(decision.file) && !fs::is_symlink(decision.file));
  FUZZ_CHECK(decision.file == fs::canonical(requested));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  make_tree();
  std::atexit([] {
    std::error_code ignored;
    fs::remove_all(g_root, ignored);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = qv::fuzz::as_text(data, size);

  if (auto decoded = qv::platform::percent_decode(text)) {
    FUZZ_CHECK(decoded->find('\0') == std::string::npos && decoded->size() <= text.size());
  }

  // The UI's keys: always one absolute path, read from this origin only.
  const std::string app_url = "qv-app://localhost" + std::string(text);
  if (auto key = qv::platform::app_asset_key(app_url)) {
    FUZZ_CHECK(key->starts_with('/') && key->find('\0') == std::string::npos);
  }
  if (auto key = qv::platform::app_asset_key(text)) {
    FUZZ_CHECK(text.size() >= 18);
    std::string origin(text.substr(0, 18));
    for (char& c : origin) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    FUZZ_CHECK(origin == "qv-app://localhost");
  }

  // The preview's files: an absolute path without NUL, then the scope check.
  const std::string asset_url = "qv-asset://localhost/" + std::string(text);
  for (const std::string_view url : {std::string_view(asset_url), text}) {
    auto path = qv::platform::asset_url_path(url);
    if (!path) continue;
    FUZZ_CHECK(path->is_absolute() && path->string().find('\0') == std::string::npos);
    check_access(*path);
  }
  return 0;
}
