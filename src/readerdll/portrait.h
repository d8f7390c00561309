// The card's portrait: the last read's portrait block (RWltBuf) written as a
// ".wlt" file, decoded to BMP by WltRS.dll, and put into the identity
// record as base64 text. Each takes the reader hold: block and record are
// the held state, and the working files have fixed names.
#pragma once

#include <cstdint>
#include <string>

#include "device/reader_hold.h"

namespace pelquin::readerdll {

// Portrait result codes beside the decoder's own (1 decoded, 0 and negative
// values failures).
inline constexpr int32_t kPortraitNotRequested = -10;  // the caller asked for no photo
inline constexpr int32_t kPortraitDecoderMissing = 11001;
inline constexpr int32_t kPortraitConverterFailed = 12000;
inline constexpr int32_t kPortraitBlockNotWritten = 13000;
// Decoded, but the picture could not be turned into image text: the answer
// carries no photo and must not say it does.
inline constexpr int32_t kPortraitNotEncoded = 15000;

// Decodes RWltBuf in the working folder under the card number of RCardMsg
// (see PortraitFileBase) and, on 1, sets RCardMsg.PhotoBase64 to the
// portrait at `quality` (1 to 100: JPEG; 101: the BMP itself). When that
// step fails, PhotoBase64 stays empty and kPortraitNotEncoded is returned
// (with no retry: the decoder did its part). A decoder failure is retried once by GetPhoto2,
// whose result is returned. No file stays: the ".wlt" goes once the decoder
// is done with it, ".bmp" and ".jpg" once read (unless the settings keep
// portrait files, when the ".wlt" stays).
int32_t GetPhoto(device::ReaderHold& hold, int quality);

// As GetPhoto, in the executable's folder and with no further fallback. Once
// the decoder was called, PhotoBase64 is cleared whatever its result.
int32_t GetPhoto2(device::ReaderHold& hold, int quality);

// Decodes RWltBuf as "tmp.wlt" in the working folder for the card-face
// renderer; on 1 the portrait stands as BMP at `decoded_path`, which the
// decoder derives from the block file, so the caller passes
// CardFacePortraitPath(). The caller removes that file after use; "tmp.wlt"
// goes once decoded (unless the settings keep portrait files).
int32_t GetPhoto1(device::ReaderHold& hold, const std::string& decoded_path);

// Where GetPhoto1 leaves the decoded portrait: "tmp.bmp" in the working folder.
std::string CardFacePortraitPath();

// The message of a portrait result code ("相片解码解码正确" for 1).
std::string PortraitMessage(int32_t code);

}  // namespace pelquin::readerdll
