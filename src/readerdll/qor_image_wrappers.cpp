/*
 * Forwards the card-face calls to QorImage.dll. Each public function pairs its Function value with
 * the signature alias that has the same number of texts, and hands both to CallWithTexts. That
 * helper copies the texts into shared storage and goes through CallLibraryKeeping, so the storage
 * travels with the call and does not depend on the caller's buffers. The result comes back
 * unmapped: a 0 stays 0 here.
 */
#include "readerdll/qor_image_wrappers.h"

#include <array>
#include <memory>
#include <string>
#include <utility>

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

// Calls a card-face function whose arguments are all texts, with copies the
// call keeps: a renderer that hangs past its deadline still reads them.
template <typename Signature, typename... Texts>
int32_t CallWithTexts(Function function, Texts... texts) {
  // std::string copies up to the terminating zero, so every argument must be a non-null,
  // zero-terminated string. The copies are made before the entry is looked up, even for a call
  // that is then refused.
  auto kept = std::make_shared<const std::array<std::string, sizeof...(Texts)>>(
      std::array<std::string, sizeof...(Texts)>{std::string(texts)...});
  return [&]<size_t... I>(std::index_sequence<I...>) {
    // The pointers come from the shared array itself, because a short string may hold its
    // characters inside the string object and a pointer into a temporary would dangle. `kept` is
    // passed as a copy, not moved, since the same argument list still reads it.
    return CallLibraryKeeping<Signature>(function, Label(FunctionName(function)), kept,
                                         (*kept)[I].c_str()...);
  }(std::index_sequence_for<Texts...>{});
}

}  // namespace

int32_t Qor_GetIDFrontImage(Text name, Text sex, Text nation, Text born, Text address,
                            Text card_no, Text portrait_path, Text output_path) {
  return CallWithTexts<ResidentFront>(Function::Qor_GetIDFrontImage, name, sex, nation, born,
                                      address, card_no, portrait_path, output_path);
}

int32_t Qor_GetIDBackImage(Text police, Text validity, Text output_path) {
  return CallWithTexts<ResidentBack>(Function::Qor_GetIDBackImage, police, validity, output_path);
}

int32_t Qor_GetIDHMTFrontImage(Text name, Text sex, Text born, Text address, Text card_no,
                               Text portrait_path, Text output_path) {
  return CallWithTexts<PermitFront>(Function::Qor_GetIDHMTFrontImage, name, sex, born, address,
                                    card_no, portrait_path, output_path);
}

int32_t Qor_GetIDHMBackImage(Text police, Text validity, Text issues_times, Text pass_id,
                             Text output_path) {
  return CallWithTexts<PermitBack>(Function::Qor_GetIDHMBackImage, police, validity,
                                   issues_times, pass_id, output_path);
}

// Shares PermitBack with Qor_GetIDHMBackImage; only the Function value differs, and with it the
// entry called and the not-loaded code (14007 instead of 14006).
int32_t Qor_GetIDTWBackImage(Text police, Text validity, Text issues_times, Text pass_id,
                             Text output_path) {
  return CallWithTexts<PermitBack>(Function::Qor_GetIDTWBackImage, police, validity,
                                   issues_times, pass_id, output_path);
}

// The nation follows the birth date here but precedes it in Qor_GetIDFrontImage. All parameters
// have one type, so the compiler does not notice two swapped texts.
int32_t Qor_GetForeignerIDFrontImage(Text english_name, Text name, Text sex, Text born,
                                     Text nation, Text validity, Text police, Text card_no,
                                     Text portrait_path, Text output_path) {
  return CallWithTexts<ForeignerFront>(Function::Qor_GetForeignerIDFrontImage, english_name,
                                       name, sex, born, nation, validity, police, card_no,
                                       portrait_path, output_path);
}

int32_t Qor_GetForeignerIDBackImage(Text output_path) {
  return CallWithTexts<ForeignerBack>(Function::Qor_GetForeignerIDBackImage, output_path);
}

}  // namespace pelquin::readerdll
