#include "readerdll/qor_image_wrappers.h"

#include "readerdll/reader_call.h"

namespace pelquin::readerdll {
namespace {

using Text = const char*;
using ResidentFront = int32_t(Text, Text, Text, Text, Text, Text, Text, Text);
using ResidentBack = int32_t(Text, Text, Text);
using PermitFront = int32_t(Text, Text, Text, Text, Text, Text, Text);
using PermitBack = int32_t(Text, Text, Text, Text, Text);
using ForeignerFront = int32_t(Text, Text, Text, Text, Text, Text, Text, Text, Text, Text);
using ForeignerBack = int32_t(Text);

// The card-face functions log a system error under their own names.
constexpr WrapperLog Label(const char* name) { return {name, false}; }

}  // namespace

int32_t Qor_GetIDFrontImage(Text name, Text sex, Text nation, Text born, Text address,
                            Text card_no, Text portrait_path, Text output_path) {
  return CallLibrary<ResidentFront>(Function::Qor_GetIDFrontImage, Label("Qor_GetIDFrontImage"),
                                    name, sex, nation, born, address, card_no, portrait_path,
                                    output_path);
}

int32_t Qor_GetIDBackImage(Text police, Text validity, Text output_path) {
  return CallLibrary<ResidentBack>(Function::Qor_GetIDBackImage, Label("Qor_GetIDBackImage"),
                                   police, validity, output_path);
}

int32_t Qor_GetIDHMTFrontImage(Text name, Text sex, Text born, Text address, Text card_no,
                               Text portrait_path, Text output_path) {
  return CallLibrary<PermitFront>(Function::Qor_GetIDHMTFrontImage,
                                  Label("Qor_GetIDHMTFrontImage"), name, sex, born, address,
                                  card_no, portrait_path, output_path);
}

int32_t Qor_GetIDHMBackImage(Text police, Text validity, Text issues_times, Text pass_id,
                             Text output_path) {
  return CallLibrary<PermitBack>(Function::Qor_GetIDHMBackImage, Label("Qor_GetIDHMBackImage"),
                                 police, validity, issues_times, pass_id, output_path);
}

int32_t Qor_GetIDTWBackImage(Text police, Text validity, Text issues_times, Text pass_id,
                             Text output_path) {
  return CallLibrary<PermitBack>(Function::Qor_GetIDTWBackImage, Label("Qor_GetIDTWBackImage"),
                                 police, validity, issues_times, pass_id, output_path);
}

int32_t Qor_GetForeignerIDFrontImage(Text english_name, Text name, Text sex, Text born,
                                     Text nation, Text validity, Text police, Text card_no,
                                     Text portrait_path, Text output_path) {
  return CallLibrary<ForeignerFront>(Function::Qor_GetForeignerIDFrontImage,
                                     Label("Qor_GetForeignerIDFrontImage"), english_name, name,
                                     sex, born, nation, validity, police, card_no, portrait_path,
                                     output_path);
}

int32_t Qor_GetForeignerIDBackImage(Text output_path) {
  return CallLibrary<ForeignerBack>(Function::Qor_GetForeignerIDBackImage,
                                    Label("Qor_GetForeignerIDBackImage"), output_path);
}

}  // namespace pelquin::readerdll
