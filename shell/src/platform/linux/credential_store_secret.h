// The credential store on Linux: one item in the Secret Service (gnome-keyring, KWallet…),
// found by the attributes "service" and "account".
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "platform/credential_store.h"

namespace qv::platform {

inline constexpr const char* kCredentialService = "com.quorvantix.app";
inline constexpr const char* kCredentialAccount = "supabase-refresh-token";

// Every call is synchronous for its caller but never waits longer than `deadline`: the
// Secret Service is driven asynchronously on a private main context of the calling
// thread, so a password prompt or a stuck service ends as an error instead of a hang.
// A locked default collection is an error for every call (a locked keyring would
// otherwise read like a missing entry).
class SecretServiceCredentialStore final : public CredentialStore {
 public:
  explicit SecretServiceCredentialStore(std::string service = kCredentialService,
                                        std::string account = kCredentialAccount,
                                        std::chrono::milliseconds deadline = std::chrono::seconds(5));

  Result<std::optional<std::string>, CredentialStoreError> read() override;
  Result<void, CredentialStoreError> write(const std::string& secret) override;
  Result<void, CredentialStoreError> remove() override;

 private:
  std::string service_;
  std::string account_;
  std::chrono::milliseconds deadline_;
};

// The store the program uses: the one entry of the application.
std::shared_ptr<CredentialStore> make_system_credential_store();

}  // namespace qv::platform
