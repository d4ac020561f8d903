#include "opl/ym3812.h"
#include "replayer/replayer.h"  // the machine knows no program
