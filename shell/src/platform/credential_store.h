// The system credential store, reduced to the one secret the shell keeps there: the auth
// service's refresh token. The Linux implementation (Secret Service) lives in platform/linux;
// tests use an in-memory fake.
#pragma once

#include <optional>
#include <string>

#include "lib/result.h"

namespace qv::platform {

// A failure of the store itself (locked keyring, no Secret Service, no bus, timeout).
// Its text is the platform's and goes only to diagnostics; it never holds the secret.
struct CredentialStoreError {
  std::string text;
};

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;

  // The stored secret, or nothing when there is no entry. A store that cannot be read
  // (for example a locked keyring) is an error, never "no entry".
  virtual Result<std::optional<std::string>, CredentialStoreError> read() = 0;
  // Creates the entry or replaces its secret.
  virtual Result<void, CredentialStoreError> write(const std::string& secret) = 0;
  // Deletes the entry; a missing entry counts as deleted.
  virtual Result<void, CredentialStoreError> remove() = 0;
};

}  // namespace qv::platform
