/* Preloaded into the program by the tests: notes every start of an SDL subsystem in the file
 * that QT_SDL_INIT_LOG names, then starts it as SDL would. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

static void Note(const char* call, uint32_t flags) {
  const char* path = getenv("QT_SDL_INIT_LOG");
  if (!path) return;
  FILE* log = fopen(path, "a");
  if (!log) return;
  fprintf(log, "%s %08x\n", call, (unsigned)flags);
  fclose(log);
}

int SDL_Init(uint32_t flags) {
  Note("SDL_Init", flags);
  int (*real)(uint32_t) = (int (*)(uint32_t))dlsym(RTLD_NEXT, "SDL_Init");
  return real ? real(flags) : -1;
}

int SDL_InitSubSystem(uint32_t flags) {
  Note("SDL_InitSubSystem", flags);
  int (*real)(uint32_t) = (int (*)(uint32_t))dlsym(RTLD_NEXT, "SDL_InitSubSystem");
  return real ? real(flags) : -1;
}
