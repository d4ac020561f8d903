// Reading a directory of songs into the selector's list: a large one should cost little more
// than a small one, as only the entries the list keeps are examined closely.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "console/console.h"
#include "pc/machine.h"
#include "pc/runtime.h"
#include "selector/directory_list.h"

namespace {

namespace fs = std::filesystem;

// A temporary directory of songs, current while it lives.
class SongDirectory {
 public:
  explicit SongDirectory(int files) : previous_(fs::current_path()) {
    std::string pattern = (fs::temp_directory_path() / "qt-selector-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
      throw fs::filesystem_error("mkdtemp", std::error_code());
    path_ = pattern;
    for (int i = 0; i < files; ++i) {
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

void BM_ReadDirectory(benchmark::State& state) {
  const auto files = static_cast<int>(state.range(0));
  SongDirectory songs(files);
  pc::Machine machine;
  pc::Runtime runtime;
  console::Console console(machine, runtime, {});
  selector::DirectoryList list(console);
  list.InitMonthNames();
  for (auto _ : state) {
    list.ReadDirectory("*.HSC", 8);
    benchmark::DoNotOptimize(list.EntryCount());
  }
  // The songs, ".." and the two places.
  const int expected = std::min(files + 3, selector::kEntrySlots);
  if (list.EntryCount() != expected) state.SkipWithError("the list misses songs");
  state.counters["listed"] = list.EntryCount();
}
BENCHMARK(BM_ReadDirectory)->Arg(3)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace
