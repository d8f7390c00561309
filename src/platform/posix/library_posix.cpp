// PosixEnv: shared libraries, found by their Windows names.
#include <dlfcn.h>

#include <cctype>
#include <memory>

#include "platform/posix/env_posix.h"

namespace pelquin::platform {

namespace {

// Owns the handle. Destroying the object may unload the library, so pointers obtained from Symbol
// must not be used after that.
class PosixLibrary : public DynamicLibrary {
 public:
  PosixLibrary(void* handle, std::string file) : handle_(handle), file_(std::move(file)) {}
  ~PosixLibrary() override { dlclose(handle_); }
  void* Symbol(const char* name) override { return dlsym(handle_, name); }
  const std::string& FileName() const override { return file_; }

 private:
  void* handle_;
  std::string file_;
};

}  // namespace

// "Engine.DLL" becomes "libEngine.so": only the ending is compared in lower case, and the rest
// keeps its case. Names without that ending, or made of nothing else, are returned unchanged.
std::string PosixEnv::LibraryFileName(const std::string& logical_name) const {
  std::string name = logical_name;
  const std::string suffix = ".dll";
  if (name.size() > suffix.size()) {
    std::string tail = name.substr(name.size() - suffix.size());
    for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (tail == suffix) name = "lib" + name.substr(0, name.size() - suffix.size()) + ".so";
  }
  return name;
}

Status PosixEnv::OpenLibrary(const std::string& logical_name,
                             std::unique_ptr<DynamicLibrary>* library) {
  // A name with a slash is taken as a path: it is neither translated nor searched for. RTLD_NOW
  // makes unresolved symbols fail here instead of at a later call.
  if (logical_name.find('/') != std::string::npos) {
    if (void* handle = dlopen(logical_name.c_str(), RTLD_NOW | RTLD_LOCAL)) {
      *library = std::make_unique<PosixLibrary>(handle, BaseName(logical_name));
      return Status::Ok();
    }
    const char* e = dlerror();
    return Status::Error(ENOENT, e ? e : "dlopen failed");
  }
  std::string file = LibraryFileName(logical_name);
  std::string folder;
  std::string first_error;
  if (ExecutableFolder(&folder).ok()) {
    std::string beside = JoinPath(folder, file);
    if (PathExists(beside, nullptr)) {
      if (void* handle = dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL)) {
        *library = std::make_unique<PosixLibrary>(handle, file);
        return Status::Ok();
      }
      // A library present beside the executable but failing to load ends the search, so its error
      // is reported and no other copy is loaded instead.
      const char* e = dlerror();
      first_error = e ? e : "dlopen failed";
      return Status::Error(ENOENT, first_error);
    }
  }
  // Without a slash in the name, dlopen looks through the system's own library search path.
  if (void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL)) {
    *library = std::make_unique<PosixLibrary>(handle, file);
    return Status::Ok();
  }
  const char* e = dlerror();
  return Status::Error(ENOENT, e ? e : "dlopen failed");
}

}  // namespace pelquin::platform
