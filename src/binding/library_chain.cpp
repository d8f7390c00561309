/*
 * Opens a library and fills the entries in table order, stopping at the first step that fails;
 * entries resolved before it stay filled.
 */
#include "binding/library_chain.h"

#include <string>

#include "service/logger.h"

namespace pelquin::binding {

int32_t LoadChain(platform::Env* env, const LibraryChain& chain, std::span<std::atomic<void*>> entries,
                  std::unique_ptr<platform::DynamicLibrary>* handle, int* error) {
  // Cleared before the old handle is released, so no entry is left pointing into a library that
  // may be unloaded.
  for (auto& entry : entries) entry.store(nullptr);
  handle->reset();
  *error = 0;
  std::unique_ptr<platform::DynamicLibrary> loaded;
  platform::Status status = env->OpenLibrary(chain.logical_name, &loaded);
  if (!status.ok()) {
    *error = status.code;
    service::Log("Load " + env->LibraryFileName(chain.logical_name) + " Failure");
    return chain.code;
  }
  for (size_t i = 0; i < chain.functions.size(); ++i) {
    // Cleared for each lookup, so the error read below belongs to this symbol.
    env->ClearLastError();
    void* address = loaded->Symbol(chain.functions[i].name);
    if (address == nullptr) {
      *error = env->LastError();
      *handle = std::move(loaded);
      service::Log(std::string("Load ") + chain.functions[i].name + " Failure");
      return chain.functions[i].code;
    }
    // Entry i belongs to function i, so `entries` must be at least as long as the table.
    entries[i].store(address);
  }
  *handle = std::move(loaded);
  return 0;
}

}  // namespace pelquin::binding
