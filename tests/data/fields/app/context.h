#pragma once
// A planted header: three fields against the rule among fields that keep it.
#include <functional>

struct Context {
  console::Console& Console;  // named after its type
  uint8_t& TextSegment;       // a variable the description names
  int frame_count = 0, goodName = 1;
  void Method(int Argument);
  static constexpr int kLimit = 3;
  std::array<uint8_t, 4> bytes{1, 2, 3, 4};
};

class Holder {
 public:
  int Count() const { return count_; }

 private:
  int count_ = 0;
  std::function<void(int)> Callback;
};

struct ReplayStatus {
  uint8_t Level = 0;  // a record the description names
};
