#include "readerdll/portrait_decoder.h"

namespace pelquin::readerdll {

namespace {
using GetBmpSignature = int32_t(const char* wlt_path_gbk, int32_t kind);
}  // namespace

bool PortraitDecoderLoaded() { return Entry(Function::GetBmp) != nullptr; }

CallOutcome GetBmp(const std::string& wlt_path_gbk) {
  void* entry = Entry(Function::GetBmp);
  if (entry == nullptr) return {NotLoadedCode(Function::GetBmp), 0};
  return InvokeEntry<GetBmpSignature>(entry, wlt_path_gbk.c_str(), kPortraitDecodeKind);
}

}  // namespace pelquin::readerdll
