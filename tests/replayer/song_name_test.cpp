// The name of the song that plays reaches the virtual PC, for the hosts' titles.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "pc/machine.h"
#include "replayer/replayer_unit.h"

namespace {

TEST(SongName, NamedWhileTheSongPlaysOnly) {
  const std::string song = std::string(QT_SOURCE_DIR) + "/songs/march.hsc";
  pc::MachineConfig config;
  config.oplPort = std::nullopt;
  pc::Machine machine(config);
  replayer::ReplayerUnit unit(machine);
  unit.InitReplayerUnit();
  ASSERT_TRUE(unit.LoadSong(song));
  EXPECT_EQ(machine.SongName(), "") << "loaded, not yet playing";
  unit.StartSong();
  EXPECT_EQ(machine.SongName(), "march.hsc") << "the file's name, without its folder";
  unit.StopSong();
  EXPECT_EQ(machine.SongName(), "");
  unit.FreeSong();
  // A failed load leaves no name behind for the next start.
  EXPECT_FALSE(unit.LoadSong(song + ".missing"));
  unit.StartSong();
  EXPECT_EQ(machine.SongName(), "");
  unit.StopSong();
}

}  // namespace
