// Every function the stand-in libraries export, for checking the names that
// failure injections are given.
#pragma once

#include <string_view>

namespace pelquin::sim {

// Holds the known function names, grouped by library, and tells whether a given name is one of
// them. The table is the only data, fixed at compile time, and IsExportedFunction walks it from
// the start. Its entries view string literals, so they need no allocation and stay valid for the
// whole run. Keep the comma after each name: two literals without one between them join into a
// single entry, and neither name would be found.
inline constexpr std::string_view kExportedFunctions[] = {
    // sdtapi
    "SDT_GetCOMBaud", "SDT_SetCOMBaud", "SDT_OpenPort", "SDT_ClosePort", "SDT_ResetSAM",
    "SDT_SetMaxRFByte", "SDT_GetSAMStatus", "SDT_GetSAMID", "SDT_GetSAMIDToStr",
    "SDT_StartFindIDCard", "SDT_SelectIDCard", "SDT_ReadBaseMsg", "SDT_ReadBaseFPMsg",
    "SDT_ReadNewAppMsg",
    // QorIDCardAPI
    "Qor_FindReader", "Qor_SetPhotoPath", "Qor_SetPhotoName", "Qor_OpenPort", "Qor_StartFindIDCard",
    "Qor_SelectIDCard", "Qor_ClosePort", "Qor_GetSAMID", "Qor_USBHIDM1Reset", "Qor_USBHIDM1AuthenKey",
    "Qor_USBHIDM1ReadBlock", "Qor_USBHIDM1WriteBlock", "Qor_USBHIDM1Halt", "Qor_SerialOpen",
    "Qor_SerialClose", "Qor_SerialM1Reset", "Qor_SerialM1AuthenKey", "Qor_SerialM1ReadBlock",
    "Qor_SerialM1WriteBlock", "Qor_SerialM1Halt", "Qor_USBHIDControlBeep", "Qor_USBHIDSendSound",
    "Qor_USBHIDGetSecCardID",
    // USBRead
    "Qor_USBReadBaseMsg", "Qor_USBReadBaseFPMsg",
    // QorImage
    "Qor_GetIDFrontImage", "Qor_GetIDBackImage", "Qor_GetForeignerIDFrontImage",
    "Qor_GetForeignerIDBackImage", "Qor_GetIDHMTFrontImage", "Qor_GetIDHMBackImage",
    "Qor_GetIDTWBackImage",
    // WltRS
    "GetBmp",
    // the face program (codes: 1 exit before replying, 2 hang, 3 broken line)
    "AIFaceDemo",
    // the fingerprint capture library
    "LIVESCAN_Init", "LIVESCAN_Close", "LIVESCAN_GetChannelCount", "LIVESCAN_GetFPBmpData",
    "LIVESCAN_GetFPRawData", "LIVESCAN_GetDesc", "LIVESCAN_GetErrorInfo", "LIVESCAN_SetBright",
    "LIVESCAN_SetContrast", "LIVESCAN_GetBright", "LIVESCAN_GetContrast",
    "LIVESCAN_GetMaxImageSize", "LIVESCAN_GetCaptWindow", "LIVESCAN_SetCaptWindow",
    "LIVESCAN_Setup", "LIVESCAN_BeginCapture", "LIVESCAN_EndCapture", "LIVESCAN_IsSupportSetup",
    "LIVESCAN_GetVersion", "LIVESCAN_SetBufferEmpty",
    // the fingerprint algorithm library
    "FP_GetVersion", "FP_Begin", "FP_FeatureExtract", "FP_FeatureMatch", "FP_ImageMatch",
    "FP_Compress", "FP_Decompress", "FP_GetQualityScore", "FP_GenFeatureFromEmpty1",
    "FP_GenFeatureFromEmpty2", "FP_End",
};

// Compares whole names, case included: "GetBmp" is found, while "getbmp", "GetBm" and an empty
// name are not. The order of the table has no effect on the result, so a new name can go into
// whichever group it belongs to.
inline bool IsExportedFunction(std::string_view name) {
  for (std::string_view f : kExportedFunctions) {
    if (f == name) return true;
  }
  return false;
}

}  // namespace pelquin::sim
