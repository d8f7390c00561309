#include "readerdll/card_faces.h"

#include <string_view>

#include "codec/base64.h"
#include "device/devices.h"
#include "platform/env.h"
#include "readerdll/card_face_texts.h"
#include "readerdll/portrait.h"
#include "readerdll/qor_image_wrappers.h"
#include "readerdll/reader_dll.h"
#include "readerdll/working_files.h"
#include "service/app_paths.h"

namespace pelquin::readerdll {
namespace {

constexpr std::string_view kCardFaceImageName = "tmp.jpg";

platform::Env* Env() { return platform::Env::Default(); }

// The platform's converter needs no set-up that could fail, so the
// "转码初始化错误" path of a converter that cannot start does not arise.
std::string Gbk(const std::string& utf8) {
  return Env()->ConvertText(utf8, platform::TextEncoding::kUtf8, platform::TextEncoding::kGbk);
}

std::string Validity(const device::CardMsg& card) {
  return ValidityText(card.UserLifeB, card.UserLifeE, Env());
}

// Where the library writes the side. A file left there by an earlier run
// that ended before removing it is cleared first, so that a library that
// writes nothing gives no image rather than that older card's face.
std::string FreshImagePath() {
  std::string path = service::workingFile(std::string(kCardFaceImageName));
  removeIfExist(path);
  return path;
}

// The image the library wrote, as base64; the file is removed. A missing or
// unreadable file gives empty text.
std::string TakeImage(const std::string& path) {
  std::string bytes;
  if (!Env()->ReadFile(path, &bytes).ok()) bytes.clear();
  removeIfExist(path);
  return codec::Base64Encode(bytes);
}

// A front: the portrait is decoded to "tmp.bmp" for the library (drawn also
// when that fails: the library then shows no portrait), the library is
// called with the portrait and image paths, and both files are removed.
template <typename Draw>
std::string Front(device::ReaderHold& hold, Function function, Draw draw) {
  if (Entry(function) == nullptr) return "";
  std::string portrait = CardFacePortraitPath();
  std::string image = FreshImagePath();
  GetPhoto1(hold, portrait);
  draw(portrait.c_str(), image.c_str());
  removeIfExist(portrait);
  return TakeImage(image);
}

template <typename Draw>
std::string Back(Function function, Draw draw) {
  if (Entry(function) == nullptr) return "";
  std::string image = FreshImagePath();
  draw(image.c_str());
  return TakeImage(image);
}

std::string PermitBack(const device::CardMsg& card, Function function,
                       decltype(&Qor_GetIDHMBackImage) wrapper) {
  return Back(function, [&card, wrapper](const char* image) {
    std::string police = Gbk(card.Police);
    std::string validity = Validity(card) + " " + card.IssuesTimes;
    wrapper(police.c_str(), validity.c_str(), card.IssuesTimes.c_str(), card.PassID.c_str(),
            image);
  });
}

bool IsHongKongOrMacaoNumber(const std::string& card_no) {
  return card_no.rfind("81", 0) == 0 || card_no.rfind("82", 0) == 0;
}

}  // namespace

std::string getIDFrontImg(device::ReaderHold& hold) {
  return Front(hold, Function::Qor_GetIDFrontImage,
               [&hold](const char* portrait, const char* image) {
                 const device::CardMsg& card = hold.state().RCardMsg;
                 std::string name = Gbk(card.Name), sex = Gbk(card.Sex), nation = Gbk(card.Nation);
                 std::string address = Gbk(card.Address);
                 Qor_GetIDFrontImage(name.c_str(), sex.c_str(), nation.c_str(), card.Born.c_str(),
                                     address.c_str(), card.CardNo.c_str(), portrait, image);
               });
}

std::string getIDBackImg(device::ReaderHold& hold) {
  return Back(Function::Qor_GetIDBackImage, [&hold](const char* image) {
    const device::CardMsg& card = hold.state().RCardMsg;
    std::string police = Gbk(card.Police), validity = Validity(card);
    Qor_GetIDBackImage(police.c_str(), validity.c_str(), image);
  });
}

std::string getIDHMTFrontImg(device::ReaderHold& hold) {
  return Front(
      hold, Function::Qor_GetIDHMTFrontImage, [&hold](const char* portrait, const char* image) {
        const device::CardMsg& card = hold.state().RCardMsg;
        std::string name = Gbk(card.Name), sex = Gbk(card.Sex), address = Gbk(card.Address);
        Qor_GetIDHMTFrontImage(name.c_str(), sex.c_str(), card.Born.c_str(), address.c_str(),
                               card.CardNo.c_str(), portrait, image);
      });
}

std::string getIDHMBackImg(device::ReaderHold& hold) {
  return PermitBack(hold.state().RCardMsg, Function::Qor_GetIDHMBackImage, &Qor_GetIDHMBackImage);
}

std::string getIDTwBackImg(device::ReaderHold& hold) {
  return PermitBack(hold.state().RCardMsg, Function::Qor_GetIDTWBackImage, &Qor_GetIDTWBackImage);
}

std::string getForeignerIDFrontImage(device::ReaderHold& hold) {
  return Front(hold, Function::Qor_GetForeignerIDFrontImage,
               [&hold](const char* portrait, const char* image) {
                 const device::CardMsg& card = hold.state().RCardMsg;
                 std::string english_name = Gbk(card.EngName), name = Gbk(card.Name);
                 std::string sex = Gbk(ForeignerSexText(card.Sex));
                 std::string born = Gbk(FormatCardDate(card.Born));
                 std::string nation = Gbk(card.Nation), validity = Validity(card);
                 std::string police = Gbk(card.Police), card_no = Gbk(card.CardNo);
                 Qor_GetForeignerIDFrontImage(english_name.c_str(), name.c_str(), sex.c_str(),
                                              born.c_str(), nation.c_str(), validity.c_str(),
                                              police.c_str(), card_no.c_str(), portrait, image);
               });
}

std::string getForeignerIDBackImage(device::ReaderHold& hold) {
  return Back(Function::Qor_GetForeignerIDBackImage,
              [](const char* image) { Qor_GetForeignerIDBackImage(image); });
}

void AddCardFaces(device::ReaderHold& hold) {
  device::CardMsg& card = hold.state().RCardMsg;
  std::string front, back;
  if (card.CardType == "0") {
    front = getIDFrontImg(hold);
    back = getIDBackImg(hold);
  } else if (card.CardType == "1" || card.CardType == "3") {
    front = getForeignerIDFrontImage(hold);
    back = getForeignerIDBackImage(hold);
  } else {
    front = getIDHMTFrontImg(hold);
    back = IsHongKongOrMacaoNumber(card.CardNo) ? getIDHMBackImg(hold) : getIDTwBackImg(hold);
  }
  card.FrontImg = std::move(front);
  card.BackImg = std::move(back);
}

}  // namespace pelquin::readerdll
