// The fingerprint libraries: the algorithm library (FP_ functions) and the
// capture library (LIVESCAN_ functions), loaded in one fixed chain on the
// first open of the scanner and freed at shutdown.
#pragma once

#include <cstdint>

#include "platform/env.h"

namespace pelquin::fingerprint {

// Every function of the two libraries, in load order.
enum class FpFunction {
  // ID_Fpr.dll
  FP_GetVersion,
  FP_Begin,
  FP_FeatureExtract,
  FP_FeatureMatch,
  FP_ImageMatch,
  FP_Compress,
  FP_Decompress,
  FP_GetQualityScore,
  FP_GenFeatureFromEmpty1,
  FP_GenFeatureFromEmpty2,
  FP_End,
  // ID_FprCap.dll
  LIVESCAN_Init,
  LIVESCAN_Close,
  LIVESCAN_GetChannelCount,
  LIVESCAN_GetFPBmpData,
  LIVESCAN_GetFPRawData,
  LIVESCAN_GetDesc,
  LIVESCAN_GetErrorInfo,
  LIVESCAN_SetBright,
  LIVESCAN_SetContrast,
  LIVESCAN_GetBright,
  LIVESCAN_GetContrast,
  LIVESCAN_GetMaxImageSize,
  LIVESCAN_GetCaptWindow,
  LIVESCAN_SetCaptWindow,
  LIVESCAN_Setup,
  LIVESCAN_BeginCapture,
  LIVESCAN_EndCapture,
  LIVESCAN_IsSupportSetup,
  LIVESCAN_GetVersion,
  LIVESCAN_SetBufferEmpty,
  kCount
};

// Loads ID_Fpr.dll and then ID_FprCap.dll through `env` and resolves their
// functions in order. The first failing step is logged ("Load <file or
// function> Failure") and its code returned; nothing after it is tried. A
// capture library that does not load frees the algorithm library again.
// Success logs "Load ID_Fpr Success" and returns 0.
int32_t LoadFpDll(platform::Env* env = platform::Env::Default());

// Frees both libraries and empties every entry.
void freeFpLibs();

// The resolved address of `function`, or nullptr.
void* FpEntry(FpFunction function);
const char* FpFunctionName(FpFunction function);
// The environment of the last load (the default one before any).
platform::Env* FpEnv();

}  // namespace pelquin::fingerprint
