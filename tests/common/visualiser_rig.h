#pragma once
// The visualiser with everything it stands on, on a headless machine, for tests and the
// benchmark. onPoll may change the status before each pass takes it.
#include <functional>
#include <sstream>

#include "console/console.h"
#include "display/mode13h.h"
#include "display/player_options.h"
#include "display/player_screen.h"
#include "display/text_screen.h"
#include "display/visualiser.h"
#include "host/headless/headless_host.h"
#include "pc/machine.h"
#include "pc/runtime.h"

struct VisualiserRig {
  VisualiserRig() { mode13h.Initialise(banner); }

  pc::Machine machine;
  host::HeadlessHost host{machine};
  pc::Runtime runtime;
  console::Console console{machine, runtime, {}};
  display::TextScreen screen{machine};
  display::PlayerScreen playerScreen{console, screen};
  display::Mode13h mode13h{machine};
  std::ostringstream banner;
  display::PlayerOptions options;
  replayer::ReplayStatus status;
  std::function<void()> onPoll;
  display::Visualiser visualiser{mode13h, screen, playerScreen,
                                 [this]() -> const replayer::ReplayStatus& {
                                   if (onPoll) onPoll();
                                   return status;
                                 },
                                 options};
};
