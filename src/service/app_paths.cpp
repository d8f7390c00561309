/*
 * Builds the paths of the per-user data folder, its working subfolder and the files in them, and
 * makes these folders on demand through platform::Env. getAppDataPath only computes the "/" form;
 * getAppDataDirectory also makes the folder and turns the path native, and the functions for data
 * and working files build on it.
 */
#include "service/app_paths.h"

#include "service/logger.h"

namespace pelquin::service {

namespace {
platform::Env* env() { return platform::Env::Default(); }
}  // namespace

std::string getAppDataPath() {
  std::string path = env()->DataFolder();
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}

// The folder holds the portraits, face photos and keys of the people the
// service reads: nobody but its owner may look into it.
platform::Status MakeDataFolder(const std::string& path) {
  // A folder already there keeps the rights it has; SecureDataFolder is the one that narrows them.
  if (isExist(path)) return platform::Status::Ok();
  return env()->CreatePrivateFolder(path);
}

std::string getAppDataDirectory() {
  std::string path = getAppDataPath();
  MakeDataFolder(path);
  if (env()->PathSeparator() != '/') {
    // With '\' as the separator, "C:/Users/x" becomes "C:\Users\x".
    for (char& c : path) {
      if (c == '/') c = env()->PathSeparator();
    }
  }
  return path;
}

platform::Status SecureDataFolder() {
  std::string path = getAppDataPath();
  if (!isExist(path)) return MakeDataFolder(path);
  return env()->RestrictToOwner(path);
}

std::string dataFile(const std::string& name) {
  return env()->JoinPath(getAppDataDirectory(), name);
}

std::string workingFolder() {
  std::string folder = env()->JoinPath(getAppDataDirectory(), "work");
  MakeDataFolder(folder);
  return folder;
}

std::string workingFile(const std::string& name) { return env()->JoinPath(workingFolder(), name); }

// The error is dropped, so a path that could not be checked gives false, just like a missing one.
bool isExist(const std::string& path) { return env()->PathExists(path, nullptr); }

platform::Status createFile(const std::string& path) {
  if (isExist(path)) return platform::Status::Ok();
  return env()->CreateFolders(path);
}

std::string getCurrentDirectory() {
  std::string folder;
  platform::Status s = env()->ExecutableFolder(&folder);
  if (!s.ok()) {
    Log("获得程序当前路径失败 : " + s.message);
    return "";
  }
  return folder;
}

bool PathExists(const std::string& path, platform::Status* error) {
  return env()->PathExists(path, error);
}

}  // namespace pelquin::service
