/*
 * Bytes collect in a buffer kept between calls, and one loop reads keys off its front until the
 * rest cannot be decided yet. Feed runs that loop so that an undecided tail waits; Flush runs it
 * with final set, which settles or drops the tail and leaves the buffer empty. ReadOne sorts by
 * lead byte and hands ESC to ReadEscape, which calls ReadOne back when the ESC only marks Alt.
 * Both return in length the bytes to consume, even when no key comes out. The caller has to call
 * Flush after a pause, or a lone ESC waits for the next byte.
 */
#include "host/terminal/key_decoder.h"

#include <charconv>

#include "host/common/pc_key_events.h"
#include "pc/utf8.h"

namespace host {

namespace {

constexpr uint8_t kEscByte = 0x1B;
// A sequence longer than this is no key (a stray or garbled report): dropped.
constexpr size_t kLongestSequence = 32;

// The key of a final byte that names a cursor or editing key: ESC [ A, ESC O H, ...
uint8_t LetterKeyScan(char final) {
  switch (final) {
    case 'A':
      return pc::kScanUp;
    case 'B':
      return pc::kScanDown;
    case 'C':
      return pc::kScanRight;
    case 'D':
      return pc::kScanLeft;
    case 'H':
      return pc::kScanHome;
    case 'F':
      return pc::kScanEnd;
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      // Relies on F1 to F4 having consecutive scan codes: 'R' - 'P' is 2, which gives F3.
      return static_cast<uint8_t>(pc::kScanF1 + (final - 'P'));
    default:
      return 0;
  }
}

// The key of ESC [ n ~ (VT220 and its followers; rxvt ends with $ ^ @ for its modifiers).
uint8_t TildeKeyScan(int number) {
  switch (number) {
    case 1:
    case 7:
      return pc::kScanHome;
    case 2:
      return pc::kScanInsert;
    case 3:
      return pc::kScanDelete;
    case 4:
    case 8:
      return pc::kScanEnd;
    case 5:
      return pc::kScanPgUp;
    case 6:
      return pc::kScanPgDn;
    case 23:
      return pc::kScanF11;
    case 24:
      return pc::kScanF12;
    default:
      break;
  }
  // The numbering skips 16, so two ranges are needed: 15 gives F5 and 17 gives F6. F11 and F12 are
  // cases of their own above because their scan codes do not follow F10's.
  if (number >= 11 && number <= 15) return static_cast<uint8_t>(pc::kScanF1 + (number - 11));
  if (number >= 17 && number <= 21) return static_cast<uint8_t>(pc::kScanF1 + 5 + (number - 17));
  return 0;
}

// xterm's modifier parameter (1 + shift 1, alt 2, ctrl 4) as BIOS shift bits.
uint8_t ModifierShiftState(int modifier) {
  // Example: modifier 6 gives bits 5, which is Shift and Ctrl. Bits above 4 are ignored.
  if (modifier < 2) return 0;
  int bits = modifier - 1;
  uint8_t state = 0;
  if (bits & 1) state |= pc::kShiftLeft;
  if (bits & 2) state |= pc::kShiftAlt;
  if (bits & 4) state |= pc::kShiftCtrl;
  return state;
}

// Fields are separated by semicolons and counted from 0: in "1;5" index 1 reads 5. A missing,
// empty or overflowing field gives the fallback.
int ParameterAt(std::string_view parameters, int index, int fallback) {
  for (int i = 0; i < index; ++i) {
    size_t next = parameters.find(';');
    if (next == std::string_view::npos) return fallback;
    parameters.remove_prefix(next + 1);
  }
  int value = 0;
  auto [end, error] =
      std::from_chars(parameters.data(), parameters.data() + parameters.size(), value);
  if (error != std::errc{} || end == parameters.data()) return fallback;
  return value;
}

}  // namespace

std::vector<pc::KeyEvent> KeyDecoder::Feed(std::string_view bytes) {
  pending_.append(bytes);
  return Decode(false);
}

std::vector<pc::KeyEvent> KeyDecoder::Flush() {
  return Decode(true);
}

std::vector<pc::KeyEvent> KeyDecoder::Decode(bool final) {
  std::vector<pc::KeyEvent> events;
  size_t at = 0;
  while (at < pending_.size()) {
    size_t length = 0;
    pc::KeyEvent event;
    Reading reading = ReadOne(std::string_view(pending_).substr(at), final, length, event);
    // The undecided key stays in the buffer from its first byte, so it is read again from the
    // start once more bytes arrive.
    if (reading == Reading::kNeedMore) break;
    if (reading == Reading::kKey) events.push_back(event);
    // Ignored bytes are consumed too; length is at least 1 here, so the loop always advances.
    at += length;
  }
  pending_.erase(0, at);
  return events;
}

// Needs at least one byte in bytes.
KeyDecoder::Reading KeyDecoder::ReadOne(std::string_view bytes, bool final, size_t& length,
                                        pc::KeyEvent& event) const {
  auto lead = static_cast<uint8_t>(bytes[0]);
  length = 1;
  if (lead == kEscByte) return ReadEscape(bytes, final, length, event);
  // Enter, Tab and Backspace are tested before the general control range, which would otherwise
  // take their codes.
  if (lead == '\r' || lead == '\n') {
    event = EnterKey();
  } else if (lead == '\t') {
    event = TabKey();
  } else if (lead == 0x7F || lead == 0x08) {
    event = BackspaceKey();
  } else if (lead < 0x20) {
    std::optional<pc::KeyEvent> control = ControlKey(lead);
    if (!control) return Reading::kIgnored;
    event = *control;
  } else if (lead < 0x80) {
    event = CharacterKey(lead);
  } else {
    pc::Utf8Step step = pc::DecodeUtf8(bytes);
    if (step.kind == pc::Utf8Step::Kind::kIncomplete && !final) return Reading::kNeedMore;
    // A malformed or cut-off character still consumes at least one byte, so decoding moves on.
    length =
        step.kind == pc::Utf8Step::Kind::kComplete ? step.length : std::max<size_t>(step.length, 1);
    if (step.kind != pc::Utf8Step::Kind::kComplete) return Reading::kIgnored;
    std::optional<uint8_t> code = pc::UnicodeToCp437(step.codePoint);
    if (!code) return Reading::kIgnored;
    event = CharacterKey(*code);
  }
  return Reading::kKey;
}

KeyDecoder::Reading KeyDecoder::ReadEscape(std::string_view bytes, bool final, size_t& length,
                                           pc::KeyEvent& event) const {
  length = 1;
  if (bytes.size() == 1) {
    if (!final) return Reading::kNeedMore;
    event = EscKey();
    return Reading::kKey;
  }
  char second = bytes[1];
  // A sequence cut short by the timeout is dropped whole; ESC [ or ESC O alone is Alt+key.
  auto unfinished = [&](size_t shortest) {
    // shortest is the length of the bare introducer. On a flush, ESC [ alone becomes Alt-[, while
    // ESC [ 1 is longer than 2 bytes and is dropped whole.
    if (!final) return Reading::kNeedMore;
    length = bytes.size();
    if (bytes.size() > shortest) return Reading::kIgnored;
    std::optional<pc::KeyEvent> alt = AltKey(static_cast<uint8_t>(second));
    if (!alt) return Reading::kIgnored;
    event = *alt;
    return Reading::kKey;
  };

  if (second == kEscByte) {  // Esc pressed twice: the first one stands alone
    // Only one byte is consumed, so the second ESC can open its own sequence: ESC ESC [ A reads as
    // Esc, then Up.
    event = EscKey();
    return Reading::kKey;
  }
  if (second == 'O') {  // SS3: the cursor keys in application mode, F1-F4
    if (bytes.size() < 3) return unfinished(2);
    length = 3;
    char final3 = bytes[2];
    if (final3 == 'M') {
      event = EnterKey();
      return Reading::kKey;
    }
    uint8_t scan = LetterKeyScan(final3);
    if (scan == 0 && final3 >= 'a' && final3 <= 'd') {  // rxvt: Ctrl + cursor key
      event = ExtendedKey(LetterKeyScan(static_cast<char>(final3 - 'a' + 'A')), pc::kShiftCtrl);
      return Reading::kKey;
    }
    if (scan == 0) return Reading::kIgnored;
    event = ExtendedKey(scan);
    return Reading::kKey;
  }
  if (second == '[') {
    if (bytes.size() < 3) return unfinished(2);
    if (bytes[2] == '[') {  // the Linux console's F1-F5: ESC [ [ A .. E
      if (bytes.size() < 4) return unfinished(3);
      length = 4;
      char key = bytes[3];
      if (key < 'A' || key > 'E') return Reading::kIgnored;
      event = ExtendedKey(static_cast<uint8_t>(pc::kScanF1 + (key - 'A')));
      return Reading::kKey;
    }
    // CSI: parameter bytes, intermediate bytes, one final byte.
    size_t i = 2;
    while (i < bytes.size() && bytes[i] >= 0x30 && bytes[i] <= 0x3F) ++i;
    size_t parametersEnd = i;
    while (i < bytes.size() && bytes[i] >= 0x20 && bytes[i] <= 0x2F) ++i;
    // Tested before the end-of-buffer check, so an endless sequence is dropped instead of waiting
    // for ever. The count includes ESC and [.
    if (i >= kLongestSequence) {
      length = i;
      return Reading::kIgnored;
    }
    if (i == bytes.size()) return unfinished(2);
    auto final3 = static_cast<uint8_t>(bytes[i]);
    // The offending byte is not consumed: ESC [ 1 ESC [ A drops three bytes and then reads Up.
    if (final3 < 0x40 || final3 > 0x7E) {  // broken off: the next byte begins a new key
      length = i;
      return Reading::kIgnored;
    }
    length = i + 1;
    std::string_view parameters = bytes.substr(2, parametersEnd - 2);
    // Both parameters default to 1, so ESC [ A is a plain Up, and ESC [ 1 ; 5 C is Ctrl with
    // Right.
    int number = ParameterAt(parameters, 0, 1);
    uint8_t shift = ModifierShiftState(ParameterAt(parameters, 1, 1));
    uint8_t scan = 0;
    switch (final3) {
      case '~':
        scan = TildeKeyScan(number);
        break;
      case '$':
        scan = TildeKeyScan(number), shift = pc::kShiftLeft;
        break;
      case '^':
        // The final byte itself names the modifier here and replaces the one from the parameters:
        // ESC [ 5 ^ is Ctrl with PgUp.
        scan = TildeKeyScan(number), shift = pc::kShiftCtrl;
        break;
      case '@':
        scan = TildeKeyScan(number), shift = pc::kShiftCtrl | pc::kShiftLeft;
        break;
      case 'Z':  // Shift-Tab: the BIOS buffers 0F00h
        event = ExtendedKey(pc::kScanTab, pc::kShiftLeft);
        return Reading::kKey;
      case 'a':
      case 'b':
      case 'c':
      case 'd':  // rxvt: Shift + cursor key
        scan = LetterKeyScan(static_cast<char>(final3 - 'a' + 'A')), shift = pc::kShiftLeft;
        break;
      default:
        scan = LetterKeyScan(static_cast<char>(final3));
        break;
    }
    // Reports that are no key end here; length already covers them, so they vanish whole.
    if (scan == 0) return Reading::kIgnored;
    event = ExtendedKey(scan, shift);
    return Reading::kKey;
  }

  // Alt + key: ESC before the key's own byte(s).
  size_t keyLength = 0;
  pc::KeyEvent key;
  // The byte after ESC is not another ESC at this point, so the two methods do not recurse
  // further.
  Reading reading = ReadOne(bytes.substr(1), final, keyLength, key);
  // The ESC waits together with an incomplete UTF-8 character; consuming it now would lose the
  // Alt.
  if (reading == Reading::kNeedMore) return reading;
  length = 1 + keyLength;
  if (reading != Reading::kKey) return reading;
  uint8_t character = static_cast<uint8_t>(key.biosCode & 0xFF);
  // Only printable ASCII is looked up as an Alt key. Anything else, or a character without an Alt
  // key, keeps its own code and just gains the Alt shift bit below.
  if (character >= 0x20 && character < 0x7F) {
    std::optional<pc::KeyEvent> alt = AltKey(character);
    if (alt) {
      event = *alt;
      return Reading::kKey;
    }
  }
  event = key;
  event.shiftState = static_cast<uint8_t>(event.shiftState | pc::kShiftAlt);
  return Reading::kKey;
}

}  // namespace host
