// Managed state: one value per type for the whole run, looked up by type.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <unordered_map>

namespace qv {

// Readable name of a type, for the registry's messages.
std::string demangled_type_name(const std::type_info& type);
// Ends the program the way a failed framework invariant does: message on stderr, exit 101.
[[noreturn]] void fatal_exit(const std::string& message);

class ManagedStates {
 public:
  // Registers `value` as the state of type T. A second registration of T is a programming
  // error and ends the program.
  template <class T>
  void manage(std::shared_ptr<T> value) {
    std::lock_guard lock(mutex_);
    auto [it, inserted] = values_.try_emplace(std::type_index(typeid(T)), std::move(value));
    if (!inserted) {
      fatal_exit("state for type '" + demangled_type_name(typeid(T)) + "' is already being managed");
    }
  }

  template <class T>
  std::shared_ptr<T> try_get() const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(std::type_index(typeid(T)));
    if (it == values_.end()) return nullptr;
    return std::static_pointer_cast<T>(it->second);
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> values_;
};

}  // namespace qv
