#include <SDL.h>  // a library under the logic
#include <vector>
#include "display/monitor.h"
