#include "pc/dos.h"

#include <gtest/gtest.h>

namespace {

TEST(DosMask, MatchesAsDosMatchesShortNames) {
  struct Case {
    const char* name;
    const char* mask;
    bool matches;
  } cases[] = {
      {"TUNE.HSC", "*.HSC", true},
      {"tune.hsc", "*.HSC", true},
      {"TUNE.HSC", "*.hsc", true},
      {"README.TXT", "*.HSC", false},
      {"ab.hsc", "a*.hsc", true},
      {"ba.hsc", "a*.hsc", false},
      {"a.hsc", "a?.hsc", true},
      {"ab.hsc", "a?.hsc", true},
      {"abc.hsc", "a?.hsc", false},
      {"x", "x", true},
      {"x.hsc", "x", false},
      {"x", "*", true},
      {"x.hsc", "*", false},
      {"x.hsc", "*.*", true},
      {"x", "*.*", true},
      {"my.song.hsc", "*.hsc", true},
      {"Long Name Song.hsc", "long*.HSC", true},
      {".hidden", ".hidden", true},
      {"tune.hsc", "tune.hs?", true},
      {"tune.hs", "tune.hs?", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pc::dos::MatchesMask(c.name, c.mask), c.matches) << c.name << " ~ " << c.mask;
  }
}

TEST(DosPath, SplitsIntoDirectoryNameAndExtension) {
  struct Case {
    const char* path;
    const char* directory;
    const char* name;
    const char* extension;
  } cases[] = {
      {"SONG.HSC", "", "SONG", ".HSC"},
      {"/music/a*.hsc", "/music/", "a*", ".hsc"},
      {"C:\\SONGS\\TUNE.HSC", "C:\\SONGS\\", "TUNE", ".HSC"},
      {"D:x", "D:", "x", ""},
      {"dir/.hidden", "dir/", ".hidden", ""},
      {"a/b.c/d", "a/b.c/", "d", ""},
      {"", "", "", ""},
  };
  for (const Case& c : cases) {
    pc::dos::PathParts parts = pc::dos::SplitPath(c.path);
    EXPECT_EQ(parts.directory, c.directory) << c.path;
    EXPECT_EQ(parts.name, c.name) << c.path;
    EXPECT_EQ(parts.extension, c.extension) << c.path;
  }
}

}  // namespace
