/*
 * Drives the updater through its registered plugin commands, as JSON arguments in and JSON text
 * out, against a real local host and a really signed package. The fixture builds the package,
 * starts the host and registers the commands; a test then publishes a manifest, calls `check` and
 * passes the `rid` from its answer to the later commands.
 */
#include "updater/updater_plugin.h"

#include <gtest/gtest.h>

#include "support/fake_platform.h"
#include "update_fixture.h"

namespace qv::updater {
namespace {

using qv::testing::RecordingResponder;
namespace fs = std::filesystem;

// The page's view of the plugin: every answer is JSON text, a failure a plain string.
class UpdaterPluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    keys_ = qv::testing::MinisignKeys::generate(dir_.path(), "release");
    content_ = dir_.path() / "content";
    qv::testing::write_file(content_ / "quorvantix", "new");
    fs::create_directories(dir_.path() / "www");
    package_ = dir_.path() / "www" / "p.tar.gz";
    qv::testing::shell("tar -czf '" + package_.string() + "' -C '" + content_.string() + "' quorvantix");
    // The host has to run before the configuration is filled in, since its port, and so the
    // endpoint, is known only once it has started.
    host_ = std::make_unique<qv::testing::UpdateHost>(dir_.path() / "www");

    UpdaterConfig config;
    config.endpoint = host_->url("/latest.json");
    config.public_key = keys_.public_key_file_base64();
    config.current_version = "0.1.1";
    // This folder is not created here, so a test can tell from its absence that nothing was
    // installed.
    config.install_dir = dir_.path() / "install";
    config.download_dir = dir_.path();
    config.allow_insecure_transport = true;
    register_updater_plugin(registry_, app_, std::make_shared<Updater>(config));
  }

  // Leaves out `notes` and `pub_date`, which is why `check` answers null for `body` and `date`.
  // The signature is the caller's, so a test can publish a wrong one.
  void publish(const std::string& signature) {
    const Json manifest = {{"version", "0.3.0"},
                           {"platforms", {{"linux-x86_64", {{"url", host_->url("/p.tar.gz")}, {"signature", signature}}}}}};
    qv::testing::write_file(dir_.path() / "www" / "latest.json", manifest.dump());
  }

  // Runs one command and returns its responder once it has answered or the wait has run out. The
  // checks are EXPECT because ASSERT macros cannot be used in a function that returns a value.
  std::shared_ptr<RecordingResponder> call(const std::string& command, Json args) {
    auto responder = std::make_shared<RecordingResponder>();
    const auto* handler = registry_.find(command);
    EXPECT_NE(handler, nullptr) << command;
    if (handler) (*handler)(InvokeCall{command, std::move(args), responder});
    EXPECT_TRUE(responder->wait(30)) << command;
    return responder;
  }

  // Members are destroyed in reverse order, so the host stops before the folder it serves is
  // removed. `runtime_` likewise has to stand before `app_`, which is built on it.
  qv::testing::TempDir dir_;
  qv::testing::MinisignKeys keys_;
  fs::path content_, package_;
  std::unique_ptr<qv::testing::UpdateHost> host_;
  TaskRuntime runtime_;
  App app_{runtime_};
  platform::PluginRegistry registry_;
};

TEST_F(UpdaterPluginTest, CheckAnswersTheUpdateAndDownloadVerifiesIt) {
  publish(keys_.sign_base64(package_));
  const auto check = call("plugin:updater|check", Json::object());
  ASSERT_TRUE(check->resolved()) << check->json();
  const Json update = Json::parse(check->json());
  EXPECT_EQ(update["version"], "0.3.0");
  EXPECT_EQ(update["currentVersion"], "0.1.1");
  EXPECT_TRUE(update["date"].is_null());
  EXPECT_TRUE(update["body"].is_null());

  const auto download = call("plugin:updater|download", {{"rid", update["rid"]}});
  EXPECT_TRUE(download->resolved()) << download->json();
  EXPECT_EQ(download->json(), "null");
}

TEST_F(UpdaterPluginTest, RefusedPackageRejectsWithItsReason) {
  // The signature itself is well made, but with a key the updater was not configured with.
  qv::testing::MinisignKeys other = qv::testing::MinisignKeys::generate(dir_.path(), "other");
  publish(other.sign_base64(package_));
  const Json update = Json::parse(call("plugin:updater|check", Json::object())->json());
  const auto result = call("plugin:updater|download_and_install", {{"rid", update["rid"]}});
  ASSERT_FALSE(result->resolved());
  const Json rejection = Json::parse(result->json());
  ASSERT_TRUE(rejection.is_string());
  EXPECT_NE(rejection.get<std::string>().find("different key"), std::string::npos) << rejection;
  EXPECT_FALSE(fs::exists(dir_.path() / "install"));
}

TEST_F(UpdaterPluginTest, RidArgumentIsChecked) {
  // The error names the command without its "plugin:updater|" prefix.
  const auto missing = call("plugin:updater|install", Json::object());
  EXPECT_FALSE(missing->resolved());
  EXPECT_EQ(Json::parse(missing->json()),
            "invalid args `rid` for command `install`: command install missing required key rid");
  // A number inside a string is refused, not converted.
  const auto wrong = call("plugin:updater|download", {{"rid", "7"}});
  EXPECT_FALSE(wrong->resolved());
  EXPECT_NE(Json::parse(wrong->json()).get<std::string>().find("invalid args `rid` for command `download`"),
            std::string::npos)
      << wrong->json();
  // A well-formed rid passes the argument check and fails at the lookup, as no check has run in
  // this test.
  const auto unknown = call("plugin:updater|download", {{"rid", 99}});
  EXPECT_EQ(Json::parse(unknown->json()), "no update with rid 99");
}

}  // namespace
}  // namespace qv::updater
