#include "replayer/replayer.h"  // the machine knows no program
#include "opl/ym3812.h"
