// The face program: at most one runs, started with the launch settings of
// the requests that use it and kept between requests; one exchange is a
// command line on its standard input and a two-line reply on its standard
// output. Every caller holds the reader lock, so no two exchanges overlap.
#pragma once

#include <chrono>
#include <string>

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
FaceResult execFaceDemoCommand(const std::string& command, const FaceSettings& settings,
                               const std::string& photo_path);

// The settings the running program was started with (the initial ones
// before any start).
FaceSettings CurrentLaunchSettings();

// Kills the known face program, if any, and forgets it.
void closeAIFace();

// Whether a face program is known and a process of its name runs.
bool findFaceexe();

// The program file, relative to the working directory:
// ./AIFaceDemo/AIFaceDemo (AIFaceDemo.exe on Windows).
std::string FaceProgramPath();

}  // namespace pelquin::face
