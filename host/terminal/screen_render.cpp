#include "host/terminal/screen_render.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

#include "pc/cp437.h"

namespace host {

namespace {

constexpr const char* kBlank = " ";
constexpr const char* kNoBreakSpace = "\xC2\xA0";
constexpr const char* kUpperHalfBlock = "\xE2\x96\x80";  // ▀
constexpr const char* kLowerHalfBlock = "\xE2\x96\x84";  // ▄
constexpr const char* kFullBlock = "\xE2\x96\x88";       // █
// Without colour, a background at least this light (0-255) shows as reverse video, and a
// mode 13h pixel at least this light as lit.
constexpr int kLightBackground = 128;
constexpr int kLitPixel = 64;
constexpr int kMode13hHalfRows = pc::kGraphicsHeight / 2;
constexpr int kLargestPixelBlock = 4;  // 320 x 200 in 80 x 25 cells of 4 x (2 x 4) pixels

// The standard 16 VGA text colours in 8 bits per component (0, AAh, 55h and FFh levels), for
// the nearest of the 16 ANSI colours when the terminal has no 24-bit colour.
constexpr std::array<Colour24, 16> kVgaColours = {{
    {0x00, 0x00, 0x00},
    {0x00, 0x00, 0xAA},
    {0x00, 0xAA, 0x00},
    {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00},
    {0xAA, 0x00, 0xAA},
    {0xAA, 0x55, 0x00},
    {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55},
    {0x55, 0x55, 0xFF},
    {0x55, 0xFF, 0x55},
    {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55},
    {0xFF, 0x55, 0xFF},
    {0xFF, 0xFF, 0x55},
    {0xFF, 0xFF, 0xFF},
}};

int NearestVgaColour(Colour24 colour) {
  int best = 0;
  int bestDistance = 1 << 30;
  for (int i = 0; i < 16; ++i) {
    int dr = colour.r - kVgaColours[i].r, dg = colour.g - kVgaColours[i].g,
        db = colour.b - kVgaColours[i].b;
    int distance = dr * dr + dg * dg + db * db;
    if (distance < bestDistance) best = i, bestDistance = distance;
  }
  return best;
}

// VGA numbers blue 1, green 2, red 4; ANSI numbers red 1, green 2, blue 4.
int AnsiColourNumber(int vga) {
  int low = ((vga & 1) << 2) | (vga & 2) | ((vga & 4) >> 2);
  return (vga & 8) ? 60 + low : low;  // 90-97 / 100-107 are the bright ones
}

// Perceived lightness, 0-255 (ITU-R BT.601 weights).
int Lightness(Colour24 colour) {
  return (colour.r * 299 + colour.g * 587 + colour.b * 114) / 1000;
}

bool IsBlank(const char* glyph) {
  return std::strcmp(glyph, kBlank) == 0 || std::strcmp(glyph, kNoBreakSpace) == 0;
}

void AppendNumber(std::string& out, int value) {
  char digits[12];
  auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

// Writes cells to a terminal with as few bytes as it can: it remembers where the terminal's
// cursor is and which colours are set.
class CellWriter {
 public:
  CellWriter(std::string& out, bool trueColour, int width, bool monochrome = false)
      : out_(out), trueColour_(trueColour), monochrome_(monochrome), width_(width) {}

  void MoveTo(int column, int row) {
    if (row == row_ && column == column_) return;
    if (row == row_ && column_ >= 0 && column > column_) {
      out_ += "\x1b[";
      if (column - column_ > 1) AppendNumber(out_, column - column_);
      out_ += 'C';
    } else {
      out_ += "\x1b[";
      AppendNumber(out_, row + 1);
      out_ += ';';
      AppendNumber(out_, column + 1);
      out_ += 'H';
    }
    column_ = column, row_ = row;
  }

  void Put(const TerminalCell& cell) {
    SetPen(cell);
    out_ += cell.glyph;
    // After the last column the cursor waits to wrap; where it is then differs by terminal.
    column_ = column_ + 1 < width_ ? column_ + 1 : -1;
  }

  void Reset() {
    out_ += "\x1b[0m";
    penKnown_ = false;
  }

 private:
  void SetPen(const TerminalCell& cell) {
    if (monochrome_) return SetMonochromePen(cell);
    std::string parameters;
    auto add = [&](auto&& append) {
      if (!parameters.empty()) parameters += ';';
      append();
    };
    if (!penKnown_) {
      parameters = "0";
      penKnown_ = true;
      foregroundKnown_ = backgroundKnown_ = false;
      blink_ = false;
    }
    // A blank shows no foreground: its colour and blink may stay as they are.
    bool blank = IsBlank(cell.glyph);
    if (!blank && (!foregroundKnown_ || !(cell.foreground == foreground_))) {
      add([&] { AppendColour(parameters, cell.foreground, false); });
      foreground_ = cell.foreground;
      foregroundKnown_ = true;
    }
    if (!backgroundKnown_ || !(cell.background == background_)) {
      add([&] { AppendColour(parameters, cell.background, true); });
      background_ = cell.background;
      backgroundKnown_ = true;
    }
    if (!blank && cell.blink != blink_) {
      add([&] { parameters += cell.blink ? "5" : "25"; });
      blink_ = cell.blink;
    }
    if (parameters.empty()) return;
    out_ += "\x1b[";
    out_ += parameters;
    out_ += 'm';
  }

  // Only bold, blink and reverse video; a blank shows only whether it is reversed.
  void SetMonochromePen(const TerminalCell& cell) {
    bool blank = IsBlank(cell.glyph);
    if (penKnown_ && cell.reverse == reverse_ &&
        (blank || (cell.bold == bold_ && cell.blink == blink_))) {
      return;
    }
    out_ += "\x1b[0";
    if (cell.bold) out_ += ";1";
    if (cell.blink) out_ += ";5";
    if (cell.reverse) out_ += ";7";
    out_ += 'm';
    penKnown_ = true;
    bold_ = cell.bold, blink_ = cell.blink, reverse_ = cell.reverse;
  }

  void AppendColour(std::string& out, Colour24 colour, bool background) const {
    if (trueColour_) {
      out += background ? "48;2;" : "38;2;";
      AppendNumber(out, colour.r);
      out += ';';
      AppendNumber(out, colour.g);
      out += ';';
      AppendNumber(out, colour.b);
    } else {
      AppendNumber(out, (background ? 40 : 30) + AnsiColourNumber(NearestVgaColour(colour)));
    }
  }

  std::string& out_;
  bool trueColour_;
  bool monochrome_;
  int width_;
  int column_ = -1, row_ = -1;
  bool penKnown_ = false;
  bool foregroundKnown_ = false, backgroundKnown_ = false;
  Colour24 foreground_, background_;
  bool blink_ = false;
  bool bold_ = false, reverse_ = false;
};

// How text cells look now: the 16 text colours through the palette registers and the DAC,
// and whether the program's font is loaded. Taken once per frame.
class TextLook {
 public:
  explicit TextLook(const pc::Machine& machine, bool monochrome = false)
      : programFont_(!machine.FontIsBuiltIn()), monochrome_(monochrome) {
    for (int i = 0; i < 16; ++i)
      colours_[i] = Widen(machine.TextColourRgb(static_cast<uint8_t>(i)));
  }
  TerminalCell Cell(const uint8_t* cell) const {
    uint8_t attribute = cell[1];
    TerminalCell out;
    out.glyph = CellGlyph(cell[0], programFont_);
    out.foreground = colours_[attribute & 0x0F];
    out.background = colours_[(attribute >> 4) & 0x07];
    out.blink = (attribute & 0x80) != 0;
    if (monochrome_) {
      // As a monochrome adapter shows attributes: intensity as bold, a light background as
      // reverse video. Text in its background's colour is as unseen as it is in colour; black
      // on a dark colour shows there (the shaded edges of the boxes), so it stays.
      out.bold = (attribute & 0x08) != 0;
      out.reverse = Lightness(out.background) >= kLightBackground;
      if (out.foreground == out.background) out.glyph = kBlank;
    }
    return out;
  }

 private:
  bool programFont_;
  bool monochrome_;
  std::array<Colour24, 16> colours_;
};

// Changed cells are sent grouped by their colours, so that a frame costs a few colour
// changes rather than one per field. Blanks show only their background.
uint64_t PenKey(const TerminalCell& cell) {
  auto pack = [](Colour24 c) { return uint64_t{c.r} << 16 | uint64_t{c.g} << 8 | c.b; };
  uint64_t reverse = uint64_t{cell.reverse} << 52;
  if (IsBlank(cell.glyph)) return reverse | uint64_t{1} << 50 | pack(cell.background);
  return reverse | uint64_t{cell.bold} << 51 | pack(cell.foreground) << 25 |
         uint64_t{cell.blink} << 24 | pack(cell.background);
}

// Mode 13h without colour: each half of a cell lit or dark.
void MakeMonochrome(TerminalCell& cell) {
  bool upper = Lightness(cell.foreground) >= kLitPixel;
  bool lower = Lightness(cell.background) >= kLitPixel;
  cell.glyph = upper ? (lower ? kFullBlock : kUpperHalfBlock) : (lower ? kLowerHalfBlock : kBlank);
  cell.foreground = cell.background = Colour24{};
}

// Mode 13h as upper-half blocks: each cell's halves take the brightest pixel of their block
// of s x s pixels, so that single pixels and faint trails stay visible when scaled down.
void ComposeGraphics(const pc::Machine& machine, ScreenState& screen, bool monochrome) {
  int scale = 1;
  while (scale < kLargestPixelBlock && ((pc::kGraphicsWidth + scale - 1) / scale > screen.width ||
                                        (kMode13hHalfRows + scale - 1) / scale > screen.height)) {
    ++scale;
  }
  int columns = (pc::kGraphicsWidth + scale - 1) / scale;
  int rows = (kMode13hHalfRows + scale - 1) / scale;
  int left = (screen.width - columns) / 2, top = (screen.height - rows) / 2;
  const auto& dac = machine.Dac();
  std::array<int, 256> brightness;
  for (int i = 0; i < 256; ++i) {
    brightness[i] = dac[i * 3] * 3 + dac[i * 3 + 1] * 6 + dac[i * 3 + 2];
  }
  const uint8_t* pixels = machine.Graphics();
  auto brightest = [&](int x0, int y0) {
    uint8_t best = pixels[y0 * pc::kGraphicsWidth + x0];
    for (int y = y0; y < std::min(y0 + scale, pc::kGraphicsHeight); ++y) {
      for (int x = x0; x < std::min(x0 + scale, pc::kGraphicsWidth); ++x) {
        uint8_t value = pixels[y * pc::kGraphicsWidth + x];
        if (brightness[value] > brightness[best]) best = value;
      }
    }
    return Widen({dac[best * 3], dac[best * 3 + 1], dac[best * 3 + 2]});
  };
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      int x = column * scale, y = row * 2 * scale;
      Colour24 upper = brightest(x, y);
      Colour24 lower = y + scale < pc::kGraphicsHeight ? brightest(x, y + scale) : Colour24{};
      TerminalCell& cell = screen.cells[(top + row) * screen.width + left + column];
      cell.glyph = upper == lower ? kBlank : kUpperHalfBlock;
      cell.foreground = upper;
      cell.background = lower;
      cell.blink = false;
      if (monochrome) MakeMonochrome(cell);
    }
  }
}

}  // namespace

bool TerminalCell::operator==(const TerminalCell& other) const {
  return foreground == other.foreground && background == other.background && blink == other.blink &&
         bold == other.bold && reverse == other.reverse && std::strcmp(glyph, other.glyph) == 0;
}

std::string EnlargeRequest(int width, int height) {
  return "Please enlarge the terminal to at least 80 x 25 (it is " + std::to_string(width) + " x " +
         std::to_string(height) + ").";
}

const char* CellGlyph(uint8_t code, bool programFont) {
  if (programFont) {
    // The program's font draws these codes as shapes of its own.
    static constexpr const char* kBars[8] = {"▏", "▎", "▍", "▌", "▋", "▊", "▉", "█"};
    if (code >= 0xA0 && code <= 0xA7) return kBars[code - 0xA0];
    switch (code) {
      case 0xFF:
        return "●";
      case 0xFA:
        return "·";
      case 0xFE:
        return "■";
      case 0xA8:
        return kBlank;
      case 0x9F:
        return "©";
      default:
        break;
    }
  }
  return pc::Cp437ToUtf8(code);
}

ScreenState ComposeScreen(const pc::Machine& machine, const RenderOptions& options) {
  ScreenState screen;
  screen.width = std::max(options.width, 1);
  screen.height = std::max(options.height, 1);
  screen.cells.assign(static_cast<size_t>(screen.width) * screen.height, TerminalCell{});
  if (screen.width < pc::kTextColumns || screen.height < pc::kTextRows) {
    // Glyphs live in static storage: one-character strings for the request's ASCII.
    static constexpr std::array<std::array<char, 2>, 128> kAscii = [] {
      std::array<std::array<char, 2>, 128> table{};
      for (int i = 0; i < 128; ++i) table[i][0] = static_cast<char>(i);
      return table;
    }();
    std::string request = EnlargeRequest(options.width, options.height);
    TerminalCell plain;
    plain.foreground = {0xAA, 0xAA, 0xAA};
    // Word by word over as many rows as it takes: cut at the right edge, a narrow terminal
    // would lose the sizes that the request is about.
    int column = 0, row = 0;
    for (size_t at = 0; at < request.size() && row < screen.height;) {
      size_t end = std::min(request.find(' ', at), request.size());
      int length = static_cast<int>(end - at);
      if (column > 0 && column + length > screen.width) column = 0, ++row;
      for (; at < end && row < screen.height; ++at) {
        if (column == screen.width) column = 0, ++row;
        if (row == screen.height) break;
        plain.glyph = kAscii[static_cast<uint8_t>(request[at]) & 0x7F].data();
        screen.cells[static_cast<size_t>(row) * screen.width + column++] = plain;
      }
      at = end + 1;
      if (column > 0 && column < screen.width) ++column;  // the blank between words
    }
    return screen;
  }

  TerminalCell border;
  border.background = border.foreground = Widen(machine.BorderRgb());
  TerminalCell band = border;
  band.background = band.foreground = RasterBandColour(machine);
  if (options.monochrome) {
    border.reverse = Lightness(border.background) >= kLightBackground;
    band.reverse = true;
  }
  int bandRows = BandRows(RasterBorderShare(machine, options.borderAtFrameStart), screen.height);
  for (int row = 0; row < screen.height; ++row) {
    std::fill_n(screen.cells.begin() + row * screen.width, screen.width,
                row < bandRows ? band : border);
  }

  if (machine.VideoMode() == pc::kGraphicsMode) {
    ComposeGraphics(machine, screen, options.monochrome);
    return screen;
  }
  int left = (screen.width - pc::kTextColumns) / 2, top = (screen.height - pc::kTextRows) / 2;
  const uint8_t* text = machine.TextMemory();
  TextLook look(machine, options.monochrome);
  for (int row = 0; row < pc::kTextRows; ++row) {
    for (int column = 0; column < pc::kTextColumns; ++column) {
      screen.cells[(top + row) * screen.width + left + column] =
          look.Cell(text + (row * pc::kTextColumns + column) * 2);
    }
  }
  screen.cursorVisible = machine.CursorVisible() && machine.CursorColumn() < pc::kTextColumns &&
                         machine.CursorRow() < pc::kTextRows;
  screen.cursorColumn = left + machine.CursorColumn();
  screen.cursorRow = top + machine.CursorRow();
  return screen;
}

std::string RenderDiff(const ScreenState& before, const ScreenState& after, bool trueColour,
                       bool monochrome) {
  std::string out;
  bool full = before.width != after.width || before.height != after.height ||
              before.cells.size() != after.cells.size();
  if (full) out += "\x1b[0m\x1b[2J";
  std::vector<std::pair<uint64_t, int>> changed;  // pen, cell index in row order
  for (int i = 0; i < static_cast<int>(after.cells.size()); ++i) {
    if (full || !(after.cells[i] == before.cells[i]))
      changed.emplace_back(PenKey(after.cells[i]), i);
  }
  std::stable_sort(changed.begin(), changed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  CellWriter writer(out, trueColour, after.width, monochrome);
  for (const auto& [pen, index] : changed) {
    writer.MoveTo(index % after.width, index / after.width);
    writer.Put(after.cells[index]);
  }
  bool wrote = !changed.empty();
  bool cursorMoved =
      before.cursorColumn != after.cursorColumn || before.cursorRow != after.cursorRow;
  if (after.cursorVisible) {
    if (wrote || full || cursorMoved || !before.cursorVisible) {
      writer.MoveTo(after.cursorColumn, after.cursorRow);
    }
    if (full || !before.cursorVisible) out += "\x1b[?25h";
  } else if (full || before.cursorVisible) {
    out += "\x1b[?25l";
  }
  return out;
}

std::string FinalScreenText(const pc::Machine& machine, bool trueColour, bool monochrome) {
  if (machine.VideoMode() == pc::kGraphicsMode) return "";
  const uint8_t* text = machine.TextMemory();
  TextLook look(machine, monochrome);
  std::array<int, pc::kTextRows> lastColumn;  // per row: the last cell that holds something
  int lastRow = -1;
  for (int row = 0; row < pc::kTextRows; ++row) {
    lastColumn[row] = -1;
    for (int column = 0; column < pc::kTextColumns; ++column) {
      TerminalCell cell = look.Cell(text + (row * pc::kTextColumns + column) * 2);
      if (!IsBlank(cell.glyph) || !(cell.background == Colour24{})) lastColumn[row] = column;
    }
    if (lastColumn[row] >= 0) lastRow = row;
  }
  std::string out;
  for (int row = 0; row <= lastRow; ++row) {
    if (lastColumn[row] >= 0) {
      CellWriter writer(out, trueColour, pc::kTextColumns + 1, monochrome);
      for (int column = 0; column <= lastColumn[row]; ++column) {
        writer.Put(look.Cell(text + (row * pc::kTextColumns + column) * 2));
      }
      writer.Reset();
    }
    out += '\n';
  }
  return out;
}

}  // namespace host
