// The stand-in card-face library ("QorImage.dll"). Each function receives a
// card side's texts in GBK, the portrait BMP's path for the fronts, and the
// output path (both paths as the system's own bytes), and writes a card-like
// JPEG of that side at the output path. Results: 0 drawn; -1 the image
// cannot be written; -2 no CJK font is installed to draw the texts with.
// Every call is recorded with its texts in UTF-8.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/env.h"
#include "sim/core/bmp_reader.h"
#include "sim/core/card_drawing.h"
#include "sim/core/jpeg_writer.h"
#include "sim/core/reader_device.h"
#include "sim/core/text_painter.h"
#include "sim/core/unload_record.h"
#include "sim/libs/export.h"

namespace {

// Draws card sides and writes them as JPEG files. An exported function converts its GBK texts into
// the fields of a card structure, has Describe build the recorded arguments from those same
// fields, and hands Render a lambda that draws the card. Render fixes the order for all sides:
// record the call, honour an injected failure, find a font, check the output path, draw, encode,
// write. The first step that fails decides the result. Fronts load their portrait inside the
// lambda, so the file is read only once drawing has really begun.
pelquin::sim::UnloadRecord unload_record("QorImage.dll");

using namespace pelquin;

constexpr int kDrawn = 0;
constexpr int kCannotWrite = -1;
constexpr int kNoFont = -2;
constexpr int kJpegQuality = 90;

// A null text becomes an empty one, so a field the caller leaves out is recorded as key="" and
// drawn from an empty string instead of failing the call.
std::string FromGbk(const char* text) {
  if (text == nullptr) return "";
  return platform::Env::Default()->ConvertText(text, platform::TextEncoding::kGbk,
                                               platform::TextEncoding::kUtf8);
}

// The call's arguments as the log shows them: key="text" for the texts,
// key=path for the paths.
std::string Describe(const std::vector<std::pair<const char*, std::string>>& texts,
                     const char* portrait_path, const char* output_path) {
  std::string args;
  for (const auto& [key, value] : texts) {
    // The key is made a std::string first because two character pointers cannot be joined with +.
    // Each entry ends in a space, ready for the next: police A and validity B give police="A"
    // validity="B" and then the output path.
    args += std::string(key) + "=\"" + sim::Printable(value.c_str()) + "\" ";
  }
  // With a null portrait path the photo entry is left out altogether. The back sides pass null for
  // this reason, and a front called without a portrait is recorded the same way.
  if (portrait_path != nullptr) args += "photo=" + sim::Printable(portrait_path) + " ";
  return args + "out=" + sim::Printable(output_path);
}

// The portrait the decoder left, or nothing when it is missing or unreadable:
// the front is then drawn with an empty photo frame.
std::optional<sim::Picture> LoadPortrait(const char* path) {
  std::string file;
  // The null test stands first so that ReadFile is never reached without a path. A missing path
  // and a failed read both end as no portrait, not as an error of the call.
  if (path == nullptr || !platform::Env::Default()->ReadFile(path, &file).ok()) {
    return std::nullopt;
  }
  return sim::DecodeBmp(file);
}

// Records the call, honours an injected failure, and otherwise draws the side
// with `draw` and writes it as JPEG at the output path.
template <typename Draw>
int Render(const char* function, const std::string& args, const char* output_path, Draw draw) {
  // The call is opened here and not in the exported functions, so the texts are already converted
  // and described when recording starts, and an injected failure stops before any font or file is
  // touched.
  sim::DeviceCall call(function, args);
  if (auto code = call.Injected()) return *code;
  std::unique_ptr<sim::TextPainter> painter = sim::TextPainter::WithSystemCjkFont();
  // The font is checked before the output path, so a call that lacks both gives -2, not -1.
  if (!painter) return call.Finish(kNoFont);
  if (output_path == nullptr) return call.Finish(kCannotWrite);
  // The lambda runs here, once, and borrows the painter, which Render owns until it returns. A
  // drawing lambda must not keep a reference to it.
  std::string jpeg = sim::EncodeJpeg(draw(*painter), kJpegQuality);
  // Empty output counts as a failed encoding. Stopping here keeps an empty file from being written
  // at the output path.
  if (jpeg.empty()) return call.Finish(kCannotWrite);
  if (!platform::Env::Default()
           ->WriteFile(output_path, jpeg, platform::FileAccess::kEveryone)
           .ok()) {
    // A null path, a failed encoding and a failed write all give -1, so the result alone does not
    // tell them apart.
    return call.Finish(kCannotWrite);
  }
  return call.Finish(kDrawn);
}

}  // namespace

PELQUIN_SIM_EXPORT int Qor_GetIDFrontImage(const char* name, const char* sex, const char* nation,
                                           const char* born, const char* address,
                                           const char* card_no, const char* portrait_path,
                                           const char* output_path) {
  // The values are matched to the fields by position. All the texts have the same type, so
  // swapping two of them would still compile and put the wrong text in a field. The portrait
  // starts empty and is filled in while drawing.
  sim::ResidentFront card{FromGbk(name),    FromGbk(sex),     FromGbk(nation),
                          FromGbk(born),    FromGbk(address), FromGbk(card_no),
                          std::nullopt};
  // Built from the converted fields, not from the parameters, which is why the record holds UTF-8.
  // The order of the pairs is the order in the record.
  std::string args = Describe({{"name", card.name},
                               {"sex", card.sex},
                               {"nation", card.nation},
                               {"born", card.born},
                               {"address", card.address},
                               {"cardno", card.card_no}},
                              portrait_path, output_path);
  return Render("Qor_GetIDFrontImage", args, output_path, [&](sim::TextPainter& painter) {
    // Changes the card captured by reference, which is still alive because Render calls the lambda
    // before returning. An injected failure, a missing font or a null output path means the
    // portrait is never opened.
    card.portrait = LoadPortrait(portrait_path);
    return sim::DrawResidentFront(painter, card);
  });
}

PELQUIN_SIM_EXPORT int Qor_GetIDBackImage(const char* police, const char* validity,
                                          const char* output_path) {
  sim::ResidentBack card{FromGbk(police), FromGbk(validity)};
  std::string args =
      Describe({{"police", card.police}, {"validity", card.validity}}, nullptr, output_path);
  // A back has no portrait, so the card is complete before Render starts and the lambda only reads
  // it.
  return Render("Qor_GetIDBackImage", args, output_path, [&](sim::TextPainter& painter) {
    return sim::DrawResidentBack(painter, card);
  });
}

PELQUIN_SIM_EXPORT int Qor_GetForeignerIDFrontImage(const char* english_name, const char* name,
                                                    const char* sex, const char* born,
                                                    const char* nation, const char* validity,
                                                    const char* police, const char* card_no,
                                                    const char* portrait_path,
                                                    const char* output_path) {
  // Here the order is English name, name, sex, birth, nation, validity, police and card number,
  // unlike the resident front, where nation comes before birth. Copying one list to the other
  // would mix up fields without a compile error.
  sim::ForeignerFront card{FromGbk(english_name), FromGbk(name),     FromGbk(sex),
                           FromGbk(born),         FromGbk(nation),   FromGbk(validity),
                           FromGbk(police),       FromGbk(card_no),  std::nullopt};
  std::string args = Describe({{"engname", card.english_name},
                               {"name", card.name},
                               {"sex", card.sex},
                               {"born", card.born},
                               {"nation", card.nation},
                               {"validity", card.validity},
                               {"police", card.police},
                               {"cardno", card.card_no}},
                              portrait_path, output_path);
  return Render("Qor_GetForeignerIDFrontImage", args, output_path,
                [&](sim::TextPainter& painter) {
                  // As for the resident front, a portrait that cannot be loaded leaves the field
                  // empty and the side is still drawn.
                  card.portrait = LoadPortrait(portrait_path);
                  return sim::DrawForeignerFront(painter, card);
                });
}

PELQUIN_SIM_EXPORT int Qor_GetForeignerIDBackImage(const char* output_path) {
  // This side takes no texts, so the recorded arguments are just the out entry, and the lambda
  // needs to capture nothing.
  return Render("Qor_GetForeignerIDBackImage", Describe({}, nullptr, output_path), output_path,
                [](sim::TextPainter& painter) { return sim::DrawForeignerBack(painter); });
}

PELQUIN_SIM_EXPORT int Qor_GetIDHMTFrontImage(const char* name, const char* sex, const char* born,
                                              const char* address, const char* card_no,
                                              const char* portrait_path, const char* output_path) {
  // This front has no nation field, so birth follows sex directly in both the card and the
  // recorded arguments.
  sim::PermitFront card{FromGbk(name),    FromGbk(sex),     FromGbk(born),
                        FromGbk(address), FromGbk(card_no), std::nullopt};
  std::string args = Describe({{"name", card.name},
                               {"sex", card.sex},
                               {"born", card.born},
                               {"address", card.address},
                               {"cardno", card.card_no}},
                              portrait_path, output_path);
  return Render("Qor_GetIDHMTFrontImage", args, output_path, [&](sim::TextPainter& painter) {
    card.portrait = LoadPortrait(portrait_path);
    return sim::DrawPermitFront(painter, card);
  });
}

namespace {

// Shared body of the two exported functions below, which differ in the name they record and in the
// flag. The flag is not among the recorded arguments, so the function's name is what distinguishes
// the two calls in the record.
int PermitBack(const char* function, bool taiwan, const char* police, const char* validity,
               const char* issues_times, const char* pass_id, const char* output_path) {
  // The sim:: prefix is needed: inside this function the bare name PermitBack means the function
  // itself, not the card structure.
  sim::PermitBack card{FromGbk(police), FromGbk(validity), FromGbk(issues_times), FromGbk(pass_id),
                       taiwan};
  std::string args = Describe({{"police", card.police},
                               {"validity", card.validity},
                               {"issues", card.issues_times},
                               {"passid", card.pass_id}},
                              nullptr, output_path);
  return Render(function, args, output_path,
                [&](sim::TextPainter& painter) { return sim::DrawPermitBack(painter, card); });
}

}  // namespace

PELQUIN_SIM_EXPORT int Qor_GetIDHMBackImage(const char* police, const char* validity,
                                            const char* issues_times, const char* pass_id,
                                            const char* output_path) {
  // The flag is false here and true in Qor_GetIDTWBackImage; it reaches DrawPermitBack as the
  // card's last field.
  return PermitBack("Qor_GetIDHMBackImage", false, police, validity, issues_times, pass_id,
                    output_path);
}

PELQUIN_SIM_EXPORT int Qor_GetIDTWBackImage(const char* police, const char* validity,
                                            const char* issues_times, const char* pass_id,
                                            const char* output_path) {
  return PermitBack("Qor_GetIDTWBackImage", true, police, validity, issues_times, pass_id,
                    output_path);
}
