// Reading a directory of 2,000 songs into the selector's list.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "console/console.h"
#include "pc/machine.h"
#include "pc/runtime.h"
#include "selector/directory_list.h"

namespace {

namespace fs = std::filesystem;

constexpr int kSongFiles = 2000;

// A temporary directory of songs, current while it lives.
class SongDirectory {
 public:
  SongDirectory() : previous_(fs::current_path()) {
    std::string pattern = (fs::temp_directory_path() / "qt-selector-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
      throw fs::filesystem_error("mkdtemp", std::error_code());
    path_ = pattern;
    for (int i = 0; i < kSongFiles; ++i) {
      std::ofstream(path_ / ("SONG" + std::to_string(10000 + i) + ".HSC")) << "song";
    }
    fs::current_path(path_);
  }
  ~SongDirectory() {
    fs::current_path(previous_);
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  SongDirectory(const SongDirectory&) = delete;
  SongDirectory& operator=(const SongDirectory&) = delete;

 private:
  fs::path previous_;
  fs::path path_;
};

void BM_ReadDirectoryOf2000Songs(benchmark::State& state) {
  SongDirectory songs;
  pc::Machine machine;
  pc::Runtime runtime;
  console::Console console(machine, runtime, {});
  selector::DirectoryList list(console);
  list.InitMonthNames();
  for (auto _ : state) {
    list.ReadDirectory("*.HSC", 8);
    benchmark::DoNotOptimize(list.EntryCount());
  }
  if (list.EntryCount() != selector::kEntrySlots) state.SkipWithError("the list is not full");
  state.counters["listed"] = list.EntryCount();
}
BENCHMARK(BM_ReadDirectoryOf2000Songs)->Unit(benchmark::kMillisecond);

}  // namespace
