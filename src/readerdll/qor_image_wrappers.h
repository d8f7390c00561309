// Wrappers of the card-face library (QorImage.dll). Every text is a
// zero-terminated byte string as the library takes it (the callers convert
// to GBK what the library prints); the paths are the portrait BMP to draw
// and the JPEG to write. Each returns the library's result unchanged, or the
// function's not-loaded code without a call when it was not resolved.
#pragma once

#include <cstdint>

namespace pelquin::readerdll {

int32_t Qor_GetIDFrontImage(const char* name, const char* sex, const char* nation,
                            const char* born, const char* address, const char* card_no,
                            const char* portrait_path, const char* output_path);
int32_t Qor_GetIDBackImage(const char* police, const char* validity, const char* output_path);
int32_t Qor_GetIDHMTFrontImage(const char* name, const char* sex, const char* born,
                               const char* address, const char* card_no,
                               const char* portrait_path, const char* output_path);
int32_t Qor_GetIDHMBackImage(const char* police, const char* validity, const char* issues_times,
                             const char* pass_id, const char* output_path);
int32_t Qor_GetIDTWBackImage(const char* police, const char* validity, const char* issues_times,
                             const char* pass_id, const char* output_path);
int32_t Qor_GetForeignerIDFrontImage(const char* english_name, const char* name, const char* sex,
                                     const char* born, const char* nation, const char* validity,
                                     const char* police, const char* card_no,
                                     const char* portrait_path, const char* output_path);
int32_t Qor_GetForeignerIDBackImage(const char* output_path);

}  // namespace pelquin::readerdll
