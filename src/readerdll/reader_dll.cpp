/*
 * Loads the five reader libraries and keeps the resolved addresses in one flat table, which the
 * wrappers consult through Entry. kFunctions gives each function its exported name and not-loaded
 * code, and kLibraries marks the slice of that table belonging to each library, so
 * LoadLibraryChain can pass matching slices of names and entries to binding::LoadChain. The load
 * operations store the environment first, and freeLibs empties the entries of a library before it
 * closes the handle. Lookups go by enum value, so the rows must keep the order of Function and
 * Library.
 */
#include "readerdll/reader_dll.h"

#include <array>
#include <atomic>
#include <memory>

#include "binding/library_chain.h"
#include "service/logger.h"

namespace pelquin::readerdll {

namespace {

// kCount stands one past the last enumerator, so a function added before it enlarges the tables by
// itself; its row must then go into kFunctions at the same position.
constexpr size_t kFunctionCount = static_cast<size_t>(Function::kCount);
constexpr size_t kLibraryCount = static_cast<size_t>(Library::kCount);

using FunctionRow = binding::ChainStep;

// Names and codes in load order; indexed by Function.
constexpr FunctionRow kFunctions[kFunctionCount] = {
    {"SDT_GetCOMBaud", 10001},
    {"SDT_SetCOMBaud", 10002},
    {"SDT_OpenPort", 10003},
    {"SDT_ClosePort", 10004},
    {"SDT_ResetSAM", 10005},
    {"SDT_SetMaxRFByte", 10006},
    {"SDT_GetSAMStatus", 10007},
    {"SDT_GetSAMID", 10008},
    {"SDT_GetSAMIDToStr", 10009},
    {"SDT_StartFindIDCard", 10010},
    {"SDT_SelectIDCard", 10011},
    {"SDT_ReadBaseMsg", 10012},
    {"SDT_ReadBaseFPMsg", 10013},
    {"SDT_ReadNewAppMsg", 10014},
    {"Qor_FindReader", 12001},
    {"Qor_SetPhotoPath", 12002},
    {"Qor_SetPhotoName", 12003},
    {"Qor_OpenPort", 12004},
    {"Qor_StartFindIDCard", 12005},
    {"Qor_SelectIDCard", 12006},
    {"Qor_ClosePort", 12007},
    {"Qor_GetSAMID", 12008},
    {"Qor_USBHIDM1Reset", 12009},
    {"Qor_USBHIDM1AuthenKey", 12010},
    {"Qor_USBHIDM1ReadBlock", 12011},
    {"Qor_USBHIDM1WriteBlock", 12012},
    {"Qor_USBHIDM1Halt", 12013},
    {"Qor_SerialOpen", 12014},
    {"Qor_SerialClose", 12015},
    {"Qor_SerialM1Reset", 12016},
    {"Qor_SerialM1AuthenKey", 12017},
    {"Qor_SerialM1ReadBlock", 12018},
    {"Qor_SerialM1WriteBlock", 12019},
    {"Qor_SerialM1Halt", 12020},
    {"Qor_USBHIDControlBeep", 12021},
    {"Qor_USBHIDSendSound", 12022},
    {"Qor_USBHIDGetSecCardID", 12023},
    {"Qor_USBReadBaseMsg", 13001},
    {"Qor_USBReadBaseFPMsg", 13002},
    {"Qor_GetIDFrontImage", 14001},
    {"Qor_GetIDBackImage", 14002},
    {"Qor_GetForeignerIDFrontImage", 14003},
    {"Qor_GetForeignerIDBackImage", 14004},
    {"Qor_GetIDHMTFrontImage", 14005},
    {"Qor_GetIDHMBackImage", 14006},
    {"Qor_GetIDTWBackImage", 14007},
    {"GetBmp", 11001},
};

// A library owns the half-open range from `first` to `end`. Each row ends where the next begins
// and the last ends at kCount, so the ranges cover the function table without gap or overlap.
struct LibraryRow {
  const char* logical_name;
  int32_t code;
  Function first;
  Function end;  // one past the library's last function
};

// Indexed by Library.
constexpr LibraryRow kLibraries[kLibraryCount] = {
    {"sdtapi.dll", 10000, Function::SDT_GetCOMBaud, Function::Qor_FindReader},
    {"QorIDCardAPI.dll", 12000, Function::Qor_FindReader, Function::Qor_USBReadBaseMsg},
    {"USBRead.dll", 13000, Function::Qor_USBReadBaseMsg, Function::Qor_GetIDFrontImage},
    {"QorImage.dll", 14000, Function::Qor_GetIDFrontImage, Function::GetBmp},
    {"WltRS.dll", 11000, Function::GetBmp, Function::kCount},
};

// Entries are atomic so that freeing at shutdown empties them cleanly while
// another thread might still look at one.
std::array<std::atomic<void*>, kFunctionCount> entries{};
// A null handle means that the library is not loaded; IsLoaded relies on it.
std::array<std::unique_ptr<platform::DynamicLibrary>, kLibraryCount> handles;
std::array<int, kLibraryCount> load_errors{};
// Not owned: the environment must outlive its use here, until freeLibs or another load operation
// replaces the pointer.
std::atomic<platform::Env*> binding_env{nullptr};

size_t Index(Function function) { return static_cast<size_t>(function); }
size_t Index(Library library) { return static_cast<size_t>(library); }

void EmptyEntries(Library library) {
  const LibraryRow& row = kLibraries[Index(library)];
  for (size_t i = Index(row.first); i < Index(row.end); ++i) entries[i].store(nullptr);
}

int32_t LoadLibraryChain(platform::Env* env, Library library) {
  const LibraryRow& row = kLibraries[Index(library)];
  // For USBRead.dll `first` is 37 and the end is 39, so `count` is 2: Qor_USBReadBaseMsg and
  // Qor_USBReadBaseFPMsg.
  const size_t first = Index(row.first), count = Index(row.end) - first;
  const binding::LibraryChain chain{row.logical_name, row.code, std::span(kFunctions + first, count)};
  // Names and entries are cut at the same offset and length, so step i of the chain corresponds to
  // the entry of the same function.
  return binding::LoadChain(env, chain, std::span(entries).subspan(first, count),
                            &handles[Index(library)], &load_errors[Index(library)]);
}

}  // namespace

int32_t LoadSdtApi(platform::Env* env) {
  // Stored before loading and kept when the load fails, so BindingEnv returns the environment of
  // the latest attempt.
  binding_env.store(env);
  int32_t code = LoadLibraryChain(env, Library::kSdtApi);
  if (code == 0) service::Log("Load SdtApi Success");
  return code;
}

int32_t LoadQorDll(platform::Env* env) {
  binding_env.store(env);
  // A failing step leaves the later libraries of the chain unloaded, also
  // when an earlier run had loaded them.
  for (Library library : {Library::kUSBRead, Library::kQorImage}) {
    // The entries go first, so that no address into the library can be fetched once its handle is
    // closed.
    EmptyEntries(library);
    handles[Index(library)].reset();
  }
  for (Library library : {Library::kQorIDCardAPI, Library::kUSBRead, Library::kQorImage}) {
    // The first nonzero code ends the loop: with USBRead.dll missing it returns 13000,
    // QorImage.dll is not tried and no success line is logged.
    if (int32_t code = LoadLibraryChain(env, library); code != 0) return code;
  }
  service::Log("Load QorIDCardAPI Success");
  return 0;
}

int32_t LoadWltRS(platform::Env* env) {
  binding_env.store(env);
  int32_t code = LoadLibraryChain(env, Library::kWltRS);
  if (code == 0) service::Log("Load WltRS Success");
  return code;
}

void freeLibs() {
  for (Library library : {Library::kWltRS, Library::kUSBRead, Library::kQorIDCardAPI,
                          Library::kSdtApi, Library::kQorImage}) {
    EmptyEntries(library);
    handles[Index(library)].reset();
  }
  // From here on BindingEnv falls back to the default environment, and the caller may destroy the
  // one it passed in.
  binding_env.store(nullptr);
}

// A caller should fetch the address once, test it and use that same value, as CallLibraryKeeping
// does; a second read could already find the entry emptied.
void* Entry(Function function) { return entries[Index(function)].load(); }

// Comes from the constant table, so it works with no library loaded. kCount is not a valid
// argument here or in Entry.
int32_t NotLoadedCode(Function function) { return kFunctions[Index(function)].code; }

const char* FunctionName(Function function) { return kFunctions[Index(function)].name; }

bool IsLoaded(Library library) { return handles[Index(library)] != nullptr; }

// freeLibs does not reset this value, so it can still be read after the libraries are released.
int LoadError(Library library) { return load_errors[Index(library)]; }

// The pointer is read once into a local, since freeLibs could set it to null between a test and a
// second read.
platform::Env* BindingEnv() {
  platform::Env* env = binding_env.load();
  return env != nullptr ? env : platform::Env::Default();
}

}  // namespace pelquin::readerdll
