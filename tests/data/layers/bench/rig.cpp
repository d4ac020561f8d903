#include "tests/visualiser/visualiser_rig.h"  // a test rig in a benchmark
