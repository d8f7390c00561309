// The stand-in card-face library ("QorImage.dll"). Each function receives a
// card side's texts and an output path; for now it records the call and
// answers success without drawing.
#include <string>

#include "sim/core/reader_device.h"
#include "sim/libs/export.h"

namespace {

int Render(const char* function, const char* output_path) {
  pelquin::sim::DeviceCall call(function, "out=" + pelquin::sim::Printable(output_path));
  if (auto code = call.Injected()) return *code;
  return call.Finish(0);
}

}  // namespace

PELQUIN_SIM_EXPORT int Qor_GetIDFrontImage(const char* name, const char* sex, const char* nation,
                                           const char* born, const char* address,
                                           const char* card_no, const char* portrait_path,
                                           const char* output_path) {
  return Render("Qor_GetIDFrontImage", output_path);
}

PELQUIN_SIM_EXPORT int Qor_GetIDBackImage(const char* police, const char* validity,
                                          const char* output_path) {
  return Render("Qor_GetIDBackImage", output_path);
}

PELQUIN_SIM_EXPORT int Qor_GetForeignerIDFrontImage(const char* english_name, const char* name,
                                                    const char* sex, const char* born,
                                                    const char* nation, const char* validity,
                                                    const char* police, const char* card_no,
                                                    const char* portrait_path,
                                                    const char* output_path) {
  return Render("Qor_GetForeignerIDFrontImage", output_path);
}

PELQUIN_SIM_EXPORT int Qor_GetForeignerIDBackImage(const char* output_path) {
  return Render("Qor_GetForeignerIDBackImage", output_path);
}

PELQUIN_SIM_EXPORT int Qor_GetIDHMTFrontImage(const char* name, const char* sex, const char* born,
                                              const char* address, const char* card_no,
                                              const char* portrait_path, const char* output_path) {
  return Render("Qor_GetIDHMTFrontImage", output_path);
}

PELQUIN_SIM_EXPORT int Qor_GetIDHMBackImage(const char* police, const char* validity,
                                            const char* issues_times, const char* pass_id,
                                            const char* output_path) {
  return Render("Qor_GetIDHMBackImage", output_path);
}

PELQUIN_SIM_EXPORT int Qor_GetIDTWBackImage(const char* police, const char* validity,
                                            const char* issues_times, const char* pass_id,
                                            const char* output_path) {
  return Render("Qor_GetIDTWBackImage", output_path);
}
