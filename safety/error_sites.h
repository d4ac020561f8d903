#pragma once
// The places in the program where a run-time error can end it, as the segment:offset pair
// that the run-time error window shows. Fixed numbers, so a report names the same place in
// every build: the segment names the subsystem, the offset the operation.
#include "pc/runtime.h"

namespace safety {

// The run-time errors the program raises itself (the DOS unit's error codes come on top).
inline constexpr uint16_t kRunErrorDiskRead = 100;      // "Disk read error"
inline constexpr uint16_t kRunErrorHeapOverflow = 203;  // "Heap overflow error"

inline constexpr pc::ErrorAddress kSiteLoadSongRead{0x0002, 0x0140};   // reading a song file
inline constexpr pc::ErrorAddress kSiteLoadSongSize{0x0002, 0x0120};   // taking its size
inline constexpr pc::ErrorAddress kSiteLoadSongClose{0x0002, 0x0160};  // closing it
inline constexpr pc::ErrorAddress kSiteSelectorHeap{0x0004, 0x0010};   // the selector's screen copy
inline constexpr pc::ErrorAddress kSiteSelectorMaskDir{0x0004, 0x0030};  // the mask's directory
inline constexpr pc::ErrorAddress kSiteSelectorDrive{0x0004, 0x0050};    // a chosen drive or place
// The root, after a change of directory failed.
inline constexpr pc::ErrorAddress kSiteSelectorRoot{0x0004, 0x0070};
inline constexpr pc::ErrorAddress kSiteSelectorRestore{0x0004, 0x0090};  // the saved directory

}  // namespace safety
