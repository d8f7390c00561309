/*
 * Looks up the decoder's library entry and calls it, or answers with the not-loaded code.
 */
#include "readerdll/portrait_decoder.h"

#include <memory>

namespace pelquin::readerdll {

namespace {
using GetBmpSignature = int32_t(const char* wlt_path_gbk, int32_t kind);
}  // namespace

bool PortraitDecoderLoaded() { return Entry(Function::GetBmp) != nullptr; }

CallOutcome GetBmp(const std::string& wlt_path_gbk) {
  void* entry = Entry(Function::GetBmp);
  if (entry == nullptr) return {NotLoadedCode(Function::GetBmp), 0};
  // The raw pointer passed below points into this string, so the shared owner goes along to
  // InvokeEntry.
  auto path = std::make_shared<const std::string>(wlt_path_gbk);
  return InvokeEntry<GetBmpSignature>(Function::GetBmp, path, entry, path->c_str(),
                                      kPortraitDecodeKind);
}

}  // namespace pelquin::readerdll
