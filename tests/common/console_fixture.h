#pragma once
// A virtual PC on virtual time with the console library on it, for the tests of what draws
// through the console (the display's screens, the file selector).
#include <gtest/gtest.h>

#include "console/console.h"
#include "host/headless/headless_host.h"
#include "pc/machine.h"
#include "pc/runtime.h"

namespace qt_test {

class ConsoleFixture : public ::testing::Test {
 protected:
  pc::Machine machine_;
  pc::Runtime runtime_;
  console::Console console_{machine_, runtime_, {}};
  host::HeadlessHost host_{machine_};
};

}  // namespace qt_test
