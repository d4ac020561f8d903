#include "host/terminal/terminal_host.h"  // one host into another
#include "host/common/frame_pacer.h"
