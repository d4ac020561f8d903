// Entry point of the page: the player on the web host, the built-in songs in the current
// folder, the song named in the page's address as the file argument.
#include <emscripten.h>
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "app/program.h"
#include "host/web/browser/web_host.h"
#include "pc/machine.h"

EM_JS(void, WebProgramEnded, (int status), { Module.quavertone.ended(status); });

namespace {

// Where the page puts the built-in songs and the files the user opens.
constexpr const char* kSongFolder = "/songs";

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  if (chdir(kSongFolder) != 0) std::cerr << "quavertone: no song folder\n";
  int status = 0;
  {
    pc::Machine machine;
    host::WebHost web(machine);
    status = app::RunPlayer(machine, arguments, std::cout);
    // The last screen (the farewell) stays on the page.
    web.Present();
  }
  WebProgramEnded(status);
  return status;
}
