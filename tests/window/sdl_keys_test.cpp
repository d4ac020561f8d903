/*
 * Checks the two ways SDL input becomes PC key events. Key-down events cover function, cursor and
 * control keys and the Ctrl and Alt combinations, while plain characters come from text input. The
 * tables show where the line between the two runs, so that one press is not buffered twice.
 */
#include "host/window/sdl_keys.h"

#include <gtest/gtest.h>

namespace {

TEST(SdlKeys, KeyPressesGiveThePcKeys) {
  struct Case {
    const char* name;
    SDL_Scancode scancode;
    SDL_Keycode sym;
    // SDL tells left from right, so right Shift is expected as kShiftRight; either Ctrl gives the
    // same kShiftCtrl.
    uint16_t mod;
    // False means that the key-down gives nothing because a text event will bring the character.
    // Keypad 8 changes sides with Num Lock: 4800h without it, text with it.
    bool gives;
    uint16_t biosCode;
    uint8_t scanCode, shiftState;
  } cases[] = {
      {"F1", SDL_SCANCODE_F1, SDLK_F1, 0, true, 0x3B00, 0x3B, 0},
      {"F10", SDL_SCANCODE_F10, SDLK_F10, 0, true, 0x4400, 0x44, 0},
      {"Up", SDL_SCANCODE_UP, SDLK_UP, 0, true, 0x4800, 0x48, 0},
      {"PgDn", SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN, 0, true, 0x5100, 0x51, 0},
      {"End", SDL_SCANCODE_END, SDLK_END, 0, true, 0x4F00, 0x4F, 0},
      {"Esc", SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, 0, true, 0x011B, 0x01, 0},
      {"Enter", SDL_SCANCODE_RETURN, SDLK_RETURN, 0, true, 0x1C0D, 0x1C, 0},
      {"Backspace", SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, 0, true, 0x0E08, 0x0E, 0},
      {"Ctrl-Enter buffers LF", SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LCTRL, true, 0x1C0A, 0x1C,
       pc::kShiftCtrl},
      {"keypad Enter", SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, 0, true, 0x1C0D, 0x1C, 0},
      {"Shift-Tab", SDL_SCANCODE_TAB, SDLK_TAB, KMOD_RSHIFT, true, 0x0F00, 0x0F, pc::kShiftRight},
      {"Ctrl-Backspace buffers DEL", SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, KMOD_RCTRL, true,
       0x0E7F, 0x0E, pc::kShiftCtrl},
      {"Ctrl-C", SDL_SCANCODE_C, SDLK_c, KMOD_LCTRL, true, 0x2E03, 0x2E, pc::kShiftCtrl},
      {"Ctrl-2", SDL_SCANCODE_2, SDLK_2, KMOD_RCTRL, true, 0x0300, 0x03, pc::kShiftCtrl},
      {"Alt-X", SDL_SCANCODE_X, SDLK_x, KMOD_LALT, true, 0x2D00, 0x2D, pc::kShiftAlt},
      {"keypad 8 without Num Lock", SDL_SCANCODE_KP_8, SDLK_KP_8, 0, true, 0x4800, 0x48, 0},
      {"keypad 8 with Num Lock comes as text", SDL_SCANCODE_KP_8, SDLK_KP_8, KMOD_NUM, false, 0, 0,
       0},
      {"plain letter comes as text", SDL_SCANCODE_A, SDLK_a, 0, false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // Zeroed first, so the fields that the table does not set have a known value.
    SDL_Keysym key{};
    key.scancode = c.scancode, key.sym = c.sym, key.mod = c.mod;
    std::optional<pc::KeyEvent> event = host::KeyDownEvent(key);
    ASSERT_EQ(event.has_value(), c.gives) << c.name;
    if (!event) continue;
    EXPECT_EQ(event->biosCode, c.biosCode) << c.name;
    EXPECT_EQ(event->scanCode, c.scanCode) << c.name;
    EXPECT_EQ(event->shiftState, c.shiftState) << c.name;
  }
}

TEST(SdlKeys, TextBecomesCodePage437Characters) {
  std::vector<pc::KeyEvent> events = host::TextInputEvents("a\xC3\xA9\xE2\x82\xAC ");
  // Four characters go in: "a", e acute (two bytes), the euro sign (three bytes) and a space. The
  // count is asserted because the lines below index the events.
  ASSERT_EQ(events.size(), 3u);  // the euro sign has no code
  EXPECT_EQ(events[0].biosCode, 0x1E61);
  // The accented letter has a code page 437 character, 82h, but no scan code, so the high byte is
  // 0.
  EXPECT_EQ(events[1].biosCode, 0x0082);
  EXPECT_EQ(events[2].biosCode, 0x3920);
}

}  // namespace
