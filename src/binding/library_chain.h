// The one rule of loading a maker's library: load the file by its logical
// (Windows) name, then resolve its functions in order; the first step that
// fails is logged ("Load <file or function> Failure") and its code returned,
// and nothing after it is tried. Each binding keeps its own table of names
// and codes and its own entries.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>

#include "platform/env.h"

namespace pelquin::binding {

struct ChainStep {
  const char* name;  // the function
  int32_t code;      // returned when it cannot be resolved
};

struct LibraryChain {
  const char* logical_name;  // "sdtapi.dll"
  int32_t code;              // returned when the file does not load
  std::span<const ChainStep> functions;
};

// Empties `entries` (one per function of the chain), then loads. The handle
// is kept even when a function is missing, as the system keeps a loaded
// module until it is freed; *error gets the failing step's system error.
int32_t LoadChain(platform::Env* env, const LibraryChain& chain, std::span<std::atomic<void*>> entries,
                  std::unique_ptr<platform::DynamicLibrary>* handle, int* error);

}  // namespace pelquin::binding
