/*
 * Turns the words of a pelquin-sim command line into one change of, or one look at, the
 * simulator's state. RunCommand picks a handler by the first word, and the handler checks its
 * arguments and any files before it calls the state, so a refused command changes nothing.
 * Handlers do not print or exit; they return an exit code with the texts for output and error. The
 * code is 0 for success, 2 for a refused command and 1 when the state could not be written.
 */
#include "sim/tool/commands.h"

#include "sim/core/function_names.h"
#include "sim/core/portrait.h"
#include "sim/core/text_codec.h"
#include "sim/tool/fixture.h"
#include "sim/tool/log_view.h"
#include "sim/tool/m1_commands.h"

namespace pelquin::sim {

namespace {

using Args = std::vector<std::string>;

// The three parts of a result are the exit code, the output text and the error text, in that
// order.
CommandResult Ok(std::string output = {}) { return {0, std::move(output), {}}; }

// Exit code 2 marks a fault in the command or its input files. The reason may contain text from a
// path or a parser, so line breaks inside it become spaces and only the one added at the end
// remains.
CommandResult Refuse(std::string reason) {
  // Tools that drive this one read the reason as a single line.
  for (char& c : reason) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return {2, {}, "pelquin-sim: " + reason + "\n"};
}

// Meant for the result of a state change only, as its message always blames writing the state.
// Failures to read an input file go through Refuse instead.
CommandResult FromStatus(const platform::Status& status) {
  if (status.ok()) return Ok();
  return {1, {}, "pelquin-sim: cannot write the state: " + status.message + "\n"};
}

// The two lower ranges meet, so 1 to 1016 is accepted without a gap. 0 and 1017 are refused, and
// 9999 stands alone.
bool IsReaderPort(int32_t port) {
  return port == 9999 || (port >= 1 && port <= 1000) || (port >= 1001 && port <= 1016);
}

CommandResult Reader(const Args& args, SimState& state) {
  // args[0] is the command word itself, so "reader attach 9999" has three entries. The exact size
  // also turns away surplus arguments.
  if (args.size() == 3 && args[1] == "attach") {
    auto port = ParseInt32(args[2]);
    if (!port || !IsReaderPort(*port)) {
      return Refuse("reader port must be 9999, 1001 to 1016 or 1 to 1000, not \"" + args[2] + "\"");
    }
    return FromStatus(state.AttachReader(*port));
  }
  if (args.size() == 2 && args[1] == "detach") return FromStatus(state.DetachReader());
  return Refuse("usage: reader attach PORT | reader detach");
}

// Reads a file named on the command line; its size must lie in [low, high].
bool ReadBlockFile(platform::Env* env, const std::string& what, const std::string& path, size_t low,
                   size_t high, std::string* bytes, CommandResult* refusal) {
  // *refusal is filled only when false is returned. After a wrong size *bytes already holds the
  // file's content, so callers must go by the return value.
  platform::Status s = env->ReadFile(path, bytes);
  if (!s.ok()) {
    *refusal = Refuse("cannot read the " + what + " \"" + path + "\": " + s.message);
    return false;
  }
  if (bytes->size() < low || bytes->size() > high) {
    // Equal bounds mean one exact size and are named as a single number; otherwise the message
    // reads like "0 to 1024".
    std::string expected = low == high ? std::to_string(low) : std::to_string(low) + " to " + std::to_string(high);
    *refusal = Refuse("the " + what + " \"" + path + "\" holds " + std::to_string(bytes->size()) +
                      " bytes, not " + expected);
    return false;
  }
  return true;
}

CommandResult PlaceRaw(const Args& args, SimState& state, platform::Env* env) {
  std::string text_path, portrait_path, fp_path;
  // Starts behind "card place-raw". Options and the text file may come in any order, and an option
  // given twice keeps its last value.
  for (size_t i = 2; i < args.size(); ++i) {
    // An option at the very end has no value, so it fails this test. It cannot pass as the text
    // file either because of its leading dashes, and ends up refused as unexpected.
    if ((args[i] == "--portrait" || args[i] == "--fp") && i + 1 < args.size()) {
      (args[i] == "--portrait" ? portrait_path : fp_path) = args[i + 1];
      // Steps over the value, which would otherwise be taken for the text file.
      ++i;
    } else if (text_path.empty() && !args[i].starts_with("--")) {
      text_path = args[i];
    } else {
      return Refuse("unexpected argument \"" + args[i] + "\"");
    }
  }
  if (text_path.empty()) return Refuse("usage: card place-raw TEXT [--portrait BLOCK] [--fp FPBLOCK]");
  CommandResult refusal;
  std::string text, portrait, fingerprint;
  // The helper knows only a range, so this call catches sizes below 256 and above 512. The check
  // after it removes those in between, such as 300.
  if (!ReadBlockFile(env, "text block", text_path, 256, 512, &text, &refusal)) return refusal;
  if (text.size() != 256 && text.size() != 512) {
    return Refuse("the text block \"" + text_path + "\" holds " + std::to_string(text.size()) +
                  " bytes, not 256 or 512");
  }
  // A portrait is always placed, by default the sample one. Fingerprints are optional, and without
  // --fp the string stays empty and the card has none.
  if (portrait_path.empty()) {
    portrait = SamplePortraitBlock();
  } else if (!ReadBlockFile(env, "portrait block", portrait_path, kPortraitSize, kPortraitSize,
                            &portrait, &refusal)) {
    return refusal;
  }
  if (!fp_path.empty() &&
      !ReadBlockFile(env, "fingerprint block", fp_path, 0, kMaxFingerprintSize, &fingerprint, &refusal)) {
    return refusal;
  }
  // The state is touched only here, after every named file has been read and measured.
  return FromStatus(state.PlaceCard(text, portrait, fingerprint));
}

CommandResult Card(const Args& args, SimState& state, platform::Env* env) {
  if (args.size() == 3 && args[1] == "place") {
    std::string json_text;
    platform::Status s = env->ReadFile(args[2], &json_text);
    if (!s.ok()) return Refuse("cannot read the fixture \"" + args[2] + "\": " + s.message);
    CardBlocks blocks;
    s = BlocksFromFixture(json_text, &blocks);
    if (!s.ok()) return Refuse("fixture \"" + args[2] + "\": " + s.message);
    return FromStatus(state.PlaceCard(blocks.text, blocks.portrait, blocks.fingerprint));
  }
  // Needs at least one argument after the word; PlaceRaw checks the rest itself. A bare "card
  // place-raw" falls through to the usage text.
  if (args.size() >= 3 && args[1] == "place-raw") return PlaceRaw(args, state, env);
  if (args.size() == 2 && args[1] == "remove") return FromStatus(state.RemoveCard());
  return Refuse("usage: card place FIXTURE.json | card place-raw TEXT [--portrait BLOCK] "
                "[--fp FPBLOCK] | card remove");
}

CommandResult Sam(const Args& args, SimState& state) {
  if (args.size() == 3 && args[1] == "set") {
    auto bytes = FromHex(args[2]);
    // Both halves are needed: "0011" is valid hexadecimal but gives only two bytes, while a text
    // with "zz" is not hexadecimal at all.
    if (!bytes || bytes->size() != kSamIdSize) {
      return Refuse("the security-module number must be 32 hexadecimal digits, not \"" + args[2] + "\"");
    }
    return FromStatus(state.SetSamId(*bytes));
  }
  if (args.size() == 3 && args[1] == "status") {
    auto code = ParseInt32(args[2]);
    if (!code) return Refuse("the status must be a number such as 144 or 0x90, not \"" + args[2] + "\"");
    return FromStatus(state.SetSamStatus(*code));
  }
  return Refuse("usage: sam set HEX | sam status CODE");
}

CommandResult Fail(const Args& args, SimState& state) {
  // Must come before the size check and the name lookup, since "clear" stands where a function
  // name would and has no code after it.
  if (args.size() == 2 && args[1] == "clear") return FromStatus(state.ClearFailures());
  const char* usage = "usage: fail FUNCTION CODE [--times N] [--leave-load-error] | fail clear";
  if (args.size() < 3) return Refuse(usage);
  // An unknown name is refused at once, because a failure stored under it would match no call and
  // the mistake would go unnoticed.
  if (!IsExportedFunction(args[1])) return Refuse("no stand-in function is named \"" + args[1] + "\"");
  auto code = ParseInt32(args[2]);
  if (!code) return Refuse("the code must be a number such as -1, 65 or 0x41, not \"" + args[2] + "\"");
  // Unless --times sets a count below, the failure keeps its default and lasts until it is
  // cleared.
  InjectedFailure failure{args[1], *code};
  for (size_t i = 3; i < args.size(); ++i) {
    if (args[i] == "--leave-load-error") {
      failure.leaves_load_error = true;
    } else if (args[i] == "--times" && i + 1 < args.size()) {
      // The index moves on to the value here, so the test and the message below both refer to the
      // value and not to the option.
      auto n = ParseInt32(args[++i]);
      // ParseInt32 also reads hexadecimal, which suits codes but not a count, so "0x2" is turned
      // away although it would give 2.
      if (!n || *n < 1 || args[i].starts_with("0x")) {
        return Refuse("--times must be a whole number of 1 or more, not \"" + args[i] + "\"");
      }
      failure.remaining = *n;
    } else {
      // Reached by unknown options and by a --times that has no value after it.
      return Refuse(usage);
    }
  }
  return FromStatus(state.AddFailure(failure));
}

CommandResult Misbehave(const Args& args, SimState& state) {
  if (args.size() == 2 && args[1] == "clear") return FromStatus(state.ClearMisbehaviours());
  const char* usage =
      "usage: misbehave FUNCTION hang|stall MS|crash|exit N|garbage|none | misbehave clear";
  if (args.size() < 3 || args.size() > 4) return Refuse(usage);
  if (!IsExportedFunction(args[1])) return Refuse("no stand-in function is named \"" + args[1] + "\"");
  if (args[2] == "none" && args.size() == 3) return FromStatus(state.ClearMisbehaviour(args[1]));
  auto kind = MisbehaviourFromWord(args[2]);
  if (!kind) return Refuse(usage);
  Misbehaviour misbehaviour{args[1], *kind};
  const bool takes_value = *kind == MisbehaviourKind::kStall || *kind == MisbehaviourKind::kExit;
  // The argument count has to agree with the kind in both directions. "stall 500" has four entries
  // and passes, while "stall" alone lacks its value and "hang 5" has one too many.
  if (takes_value != (args.size() == 4)) return Refuse(usage);
  if (takes_value) {
    auto value = ParseInt32(args[3]);
    if (!value || *value < 0) {
      return Refuse("\"" + args[2] + "\" needs a whole number of 0 or more, not \"" + args[3] + "\"");
    }
    misbehaviour.value = *value;
  }
  return FromStatus(state.AddMisbehaviour(misbehaviour));
}

CommandResult Camera(const Args& args, SimState& state, platform::Env* env) {
  if (args.size() == 2 && args[1] == "none") return FromStatus(state.RemoveCamera());
  if (args.size() == 3 && args[1] == "show") {
    std::string picture;
    platform::Status s = env->ReadFile(args[2], &picture);
    if (!s.ok()) return Refuse("cannot read the picture \"" + args[2] + "\": " + s.message);
    // Only emptiness is checked; whether the bytes form a picture is not looked at here. The state
    // receives the content and not the path.
    if (picture.empty()) return Refuse("the picture \"" + args[2] + "\" is empty");
    return FromStatus(state.ShowOnCamera(picture));
  }
  return Refuse("usage: camera show IMAGE | camera none");
}

CommandResult Finger(const Args& args, SimState& state) {
  if (args.size() == 2 && args[1] == "remove") return FromStatus(state.RemoveFinger());
  if (args.size() >= 3 && args[1] == "place") {
    // Quality and person keep their defaults when their options are left out.
    PlacedFinger finger;
    auto position = ParseInt32(args[2]);
    // Any value of one byte is accepted, not only the finger numbers 11 to 20 that the message
    // explains.
    if (!position || *position < 0 || *position > 255) {
      return Refuse("the finger position must be a number from 0 to 255 (11 to 20: thumb of the "
                    "right hand to little finger of the left), not \"" + args[2] + "\"");
    }
    finger.position = *position;
    // Options come in pairs of name and value, hence the step of two. A name left over at the end,
    // as in "finger place 11 --person", is caught before args[i + 1] is read.
    for (size_t i = 3; i < args.size(); i += 2) {
      if (i + 1 >= args.size()) return Refuse("\"" + args[i] + "\" needs a value");
      if (args[i] == "--quality") {
        auto quality = ParseInt32(args[i + 1]);
        if (!quality || *quality < 0 || *quality > 100) {
          return Refuse("--quality must be 0 to 100 (0: no finger), not \"" + args[i + 1] + "\"");
        }
        finger.quality = *quality;
      } else if (args[i] == "--person") {
        finger.person = args[i + 1];
      } else {
        return Refuse("unknown option \"" + args[i] + "\"");
      }
    }
    return FromStatus(state.PlaceFinger(finger));
  }
  return Refuse("usage: finger place POSITION [--quality Q] [--person ID] | finger remove");
}

}  // namespace

std::string Usage() {
  // The limits in this text are written out by hand, so a change to a range or a length checked
  // above has to be repeated here.
  return "usage: pelquin-sim COMMAND\n"
         "  reader attach PORT          the reader answers on PORT (9999, 1001-1016 or 1-1000)\n"
         "  reader detach               no reader\n"
         "  card place FIXTURE.json     an identity document built from readable fields\n"
         "  card place-raw TEXT [--portrait BLOCK] [--fp FPBLOCK]\n"
         "                              raw blocks exactly as the reader returns them\n"
         "  card remove\n"
         "  sam set HEX                 the security-module number, 32 hex digits\n"
         "  sam status CODE             what the status query reports (default 0x90)\n"
         "  m1 place FIXTURE.json | m1 place --blank [--serial HEX8]\n"
         "                              an M1 card (blank: keys FFFFFFFFFFFF, data zero)\n"
         "  m1 remove | m1 dump         take the M1 card away, show its blocks\n"
         "  finger place POSITION [--quality Q] [--person ID]\n"
         "                              a finger on the scanner (quality 0 to 100, default 80)\n"
         "  finger remove               no finger on the scanner\n"
         "  camera show IMAGE           the camera shows that picture (BMP or JPEG)\n"
         "  camera none                 no camera\n"
         "  fail FUNCTION CODE [--times N] [--leave-load-error] | fail clear\n"
         "                              the function answers CODE (N times, else until\n"
         "                              cleared); with --leave-load-error it also leaves\n"
         "                              the system error of a library load that failed\n"
         "  misbehave FUNCTION hang|stall MS|crash|exit N|garbage|none | misbehave clear\n"
         "                              the function hangs (until cleared), stalls MS\n"
         "                              milliseconds, crashes or exits its caller, or\n"
         "                              reports success with random bytes\n"
         "  log                         what the stand-ins recorded, one call a line,\n"
         "                              with each beep and prompt the reader sounded\n"
         "  log clear                   forget the recorded calls\n"
         "State folder: $PELQUIN_SIM_DIR, else \"sim\" in the data folder.\n";
}

CommandResult RunCommand(const Args& args, SimState& state, platform::Env* env) {
  // Has to come first, as args[0] does not exist for an empty command line.
  if (args.empty()) return Refuse("no command given; try \"pelquin-sim help\"");
  const std::string& command = args[0];
  if (command == "help" || command == "--help") return Ok(Usage());
  if (command == "reader") return Reader(args, state);
  if (command == "card") return Card(args, state, env);
  if (command == "sam") return Sam(args, state);
  if (command == "fail") return Fail(args, state);
  if (command == "misbehave") return Misbehave(args, state);
  if (command == "m1") return RunM1Command(args, state, env);
  if (command == "finger") return Finger(args, state);
  if (command == "camera") return Camera(args, state, env);
  // Showing the log does not alter the state, so its text is returned directly and not through
  // FromStatus.
  if (command == "log" && args.size() == 1) return Ok(ReadableLog(state.Log()));
  if (command == "log" && args.size() == 2 && args[1] == "clear") return FromStatus(state.ClearLog());
  return Refuse("unknown command \"" + command + "\"; try \"pelquin-sim help\"");
}

}  // namespace pelquin::sim
