// The face program: at most one runs, started with the launch settings of
// the requests that use it and kept between requests; one exchange is a
// command line on its standard input and a two-line reply on its standard
// output. Every step takes the reader hold, so no two exchanges overlap and
// none runs beside a reader or scanner operation (the devices share a USB
// bus and the desk's user).
#pragma once

#include <chrono>
#include <string>

#include "device/reader_hold.h"

namespace pelquin::face {

// How long an exchange waits for the two reply lines; then the program is
// killed and forgotten, as for a failed read.
inline constexpr std::chrono::seconds kReplyTimeout{30};

// The four values the program is started with, compared as texts.
struct FaceSettings {
  std::string threshold = "70";
  std::string detect_count = "3";
  std::string whole_image = "true";
  std::string voice = "true";
  bool operator==(const FaceSettings&) const = default;
};

struct FaceResult {
  std::string RetCode = "-1";
  std::string RetMssage;
  std::string Score;
};

// One exchange: restarts the program when `settings` differ from its
// launch settings, starts one when none runs, writes `command`, reads the
// reply. `photo_path` is the path= argument (the reference photo, whose
// folder also receives cam.jpg).
FaceResult execFaceDemoCommand(const device::ReaderHold& hold, const std::string& command,
                               const FaceSettings& settings, const std::string& photo_path);

// The settings the running program was started with (the initial ones
// before any start).
FaceSettings CurrentLaunchSettings(const device::ReaderHold& hold);

// Kills the known face program, if any, and forgets it.
void closeAIFace(const device::ReaderHold& hold);

// Whether a face program is known and a process of its name runs.
bool findFaceexe(const device::ReaderHold& hold);

// The program file, relative to the working directory:
// ./AIFaceDemo/AIFaceDemo (AIFaceDemo.exe on Windows).
std::string FaceProgramPath();

}  // namespace pelquin::face
