#include "host/common/frame_pacer.h"
#include "host/terminal/terminal_host.h"  // one host into another
