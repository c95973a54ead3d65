/* A host program that loads the library with dlopen, takes its steps and
 * returns from main without unloading it, as most C programs and script
 * interpreters do: the library's shut-down then runs inside the process's
 * exit.
 *
 *   zelvo_exit_host <library> <step>...
 *
 * Steps: "create" (a new index), "demo" (connect it to the demo controller),
 * "serial:<port>" (connect it over a serial port at 9600 baud),
 * "disconnect", "free".  Each step that works prints "ok <step>"; the last
 * line is "returning".  A failed step ends the program with 2. */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include "Zelvo64.h"

typedef int32_t(ZVX_CALL* CreateFn)(int32_t*);
typedef int32_t(ZVX_CALL* IndexFn)(int32_t);
typedef int32_t(ZVX_CALL* ConnectExFn)(int32_t, TZV_ControlInitPar*);
typedef int32_t(ZVX_CALL* ConnectSimpleFn)(int32_t, int32_t, const char*, int32_t, int32_t);

static void* symbol(void* lib, const char* name) {
  void* sym = dlsym(lib, name);
  if (!sym) fprintf(stderr, "missing: %s\n", name);
  return sym;
}

static int fail(const char* step, int32_t result) {
  fprintf(stderr, "%s: %d\n", step, (int)result);
  return 2;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s <library> <step>...\n", argv[0]);
    return 2;
  }
  void* lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    fprintf(stderr, "dlopen: %s\n", dlerror());
    return 2;
  }
  CreateFn create;
  IndexFn disconnect, freeId;
  ConnectExFn connectEx;
  ConnectSimpleFn connectSimple;
  void* sym;
  /* Through memcpy: ISO C has no cast from an object pointer to a function
   * pointer. */
#define LOOK_UP(var, name)        \
  if (!(sym = symbol(lib, name))) \
    return 2;                     \
  memcpy(&var, &sym, sizeof sym);
  LOOK_UP(create, "ZVX_CreateZVID")
  LOOK_UP(disconnect, "ZVX_Disconnect")
  LOOK_UP(freeId, "ZVX_FreeZVID")
  LOOK_UP(connectEx, "ZVX_ConnectEx")
  LOOK_UP(connectSimple, "ZVX_ConnectSimple")
#undef LOOK_UP

  int32_t index = 0;
  for (int i = 2; i < argc; ++i) {
    const char* step = argv[i];
    int32_t result;
    if (strcmp(step, "create") == 0) {
      result = create(&index);
    } else if (strcmp(step, "demo") == 0) {
      TZV_ControlInitPar par;
      memset(&par, 0, sizeof par);
      par.Size = (int32_t)sizeof par;
      par.InterfaceType = 1;
      par.DemoMode = -1;
      result = connectEx(index, &par);
    } else if (strncmp(step, "serial:", 7) == 0) {
      result = connectSimple(index, 1, step + 7, 9600, 0);
    } else if (strcmp(step, "disconnect") == 0) {
      result = disconnect(index);
    } else if (strcmp(step, "free") == 0) {
      result = freeId(index);
    } else {
      fprintf(stderr, "unknown step: %s\n", step);
      return 2;
    }
    if (result != 0) return fail(step, result);
    printf("ok %s\n", step);
    fflush(stdout);
  }
  /* The library stays loaded: no dlclose. */
  printf("returning\n");
  fflush(stdout);
  return 0;
}
