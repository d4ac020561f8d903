#pragma once
#include "app/program.h"  // up from the display
#include "pc/machine.h"
