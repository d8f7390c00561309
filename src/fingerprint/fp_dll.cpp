/*
 * Loads the two fingerprint libraries and keeps the addresses of their functions in one table.
 * LoadFpDll fills the table library by library, the wrappers read it through FpEntry, and
 * freeFpLibs empties it. One index serves names, codes and addresses, so the enum and the name
 * table must keep the same order.
 */
#include "fingerprint/fp_dll.h"

#include <array>
#include <atomic>
#include <memory>
#include <string>

#include "binding/library_chain.h"
#include "service/logger.h"

namespace pelquin::fingerprint {

namespace {

constexpr size_t kFunctionCount = static_cast<size_t>(FpFunction::kCount);

using FunctionRow = binding::ChainStep;

// Names and codes in load order; indexed by FpFunction. FP_Compress shares
// 10001 with FP_GetVersion: callers know the codes as they stand.
constexpr FunctionRow kFunctions[kFunctionCount] = {
    {"FP_GetVersion", 10001},
    {"FP_Begin", 10002},
    {"FP_FeatureExtract", 10003},
    {"FP_FeatureMatch", 10004},
    {"FP_ImageMatch", 10005},
    {"FP_Compress", 10001},
    {"FP_Decompress", 10006},
    {"FP_GetQualityScore", 10007},
    {"FP_GenFeatureFromEmpty1", 10008},
    {"FP_GenFeatureFromEmpty2", 10009},
    {"FP_End", 10010},
    {"LIVESCAN_Init", 10012},
    {"LIVESCAN_Close", 10013},
    {"LIVESCAN_GetChannelCount", 10014},
    {"LIVESCAN_GetFPBmpData", 10015},
    {"LIVESCAN_GetFPRawData", 10016},
    {"LIVESCAN_GetDesc", 10017},
    {"LIVESCAN_GetErrorInfo", 10018},
    {"LIVESCAN_SetBright", 10019},
    {"LIVESCAN_SetContrast", 10020},
    {"LIVESCAN_GetBright", 10021},
    {"LIVESCAN_GetContrast", 10022},
    {"LIVESCAN_GetMaxImageSize", 10023},
    {"LIVESCAN_GetCaptWindow", 10024},
    {"LIVESCAN_SetCaptWindow", 10025},
    {"LIVESCAN_Setup", 10026},
    {"LIVESCAN_BeginCapture", 10027},
    {"LIVESCAN_EndCapture", 10028},
    {"LIVESCAN_IsSupportSetup", 10029},
    {"LIVESCAN_GetVersion", 10030},
    {"LIVESCAN_SetBufferEmpty", 10031},
};

struct LibraryRow {
  const char* logical_name;
  int32_t code;
  FpFunction first;
  FpFunction end;  // one past the library's last function
};

constexpr LibraryRow kAlgorithm = {"ID_Fpr.dll", 10000, FpFunction::FP_GetVersion,
                                   FpFunction::LIVESCAN_Init};
constexpr LibraryRow kCapture = {"ID_FprCap.dll", 10011, FpFunction::LIVESCAN_Init,
                                 FpFunction::kCount};

// Atomic because FpEntry reads a slot without taking a lock; nullptr means not resolved.
std::array<std::atomic<void*>, kFunctionCount> entries{};
std::unique_ptr<platform::DynamicLibrary> algorithm_library;
std::unique_ptr<platform::DynamicLibrary> capture_library;
// The last load or resolution error of each library.
int algorithm_error = 0;
int capture_error = 0;
// Not owned: the environment given to LoadFpDll must outlive every call made through FpEnv.
std::atomic<platform::Env*> binding_env{nullptr};

size_t Index(FpFunction function) { return static_cast<size_t>(function); }

void EmptyEntries() {
  for (auto& entry : entries) entry.store(nullptr);
}

int32_t LoadChain(platform::Env* env, const LibraryRow& row,
                  std::unique_ptr<platform::DynamicLibrary>* handle, int* error) {
  // For the capture library `first` is 11 and `count` is 31 - 11 = 20. Names and entries are cut
  // with the same pair, so a position means the same function in both.
  const size_t first = Index(row.first), count = Index(row.end) - first;
  const binding::LibraryChain chain{row.logical_name, row.code,
                                      std::span(kFunctions + first, count)};
  return binding::LoadChain(env, chain, std::span(entries).subspan(first, count), handle, error);
}

}  // namespace

int32_t LoadFpDll(platform::Env* env) {
  // Stored before the load, so FpEnv gives this environment even when the load fails.
  binding_env.store(env);
  // Addresses of an earlier load go first, so a chain that stops early cannot leave them behind
  // for functions it never reached.
  EmptyEntries();
  int32_t code = LoadChain(env, kAlgorithm, &algorithm_library, &algorithm_error);
  if (code != 0) return code;
  code = LoadChain(env, kCapture, &capture_library, &capture_error);
  // 10011 stands for the library file itself. A capture function that does not resolve returns its
  // own code, 10012 to 10031, and then the algorithm library stays loaded.
  if (code == kCapture.code) {
    // Without the scanner the algorithm library is of no use: let it go.
    for (size_t i = Index(kAlgorithm.first); i < Index(kAlgorithm.end); ++i) entries[i].store(nullptr);
    algorithm_library.reset();
  }
  if (code != 0) return code;
  service::Log("Load ID_Fpr Success");
  return 0;
}

void freeFpLibs() {
  // Entries are emptied before the handles go, so FpEntry does not hand out an address in a
  // library already released.
  EmptyEntries();
  capture_library.reset();
  algorithm_library.reset();
}

// The index is not checked: kCount is one past the end and must not be passed.
void* FpEntry(FpFunction function) { return entries[Index(function)].load(); }

const char* FpFunctionName(FpFunction function) { return kFunctions[Index(function)].name; }

platform::Env* FpEnv() {
  platform::Env* env = binding_env.load();
  return env != nullptr ? env : platform::Env::Default();
}

}  // namespace pelquin::fingerprint
