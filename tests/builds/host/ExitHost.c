/* A host program that loads the library with dlopen, takes its steps and
 * returns from main without unloading it, as most C programs and script
 * interpreters do: the library's shut-down then runs inside the process's
 * exit.
 *
 *   zelvo_exit_host <library> <step>...
 *
 * Steps: "create" (a new index), "demo" (connect it to the demo controller),
 * "serial:<port>" (connect it over a serial port at 9600 baud),
 * "pp:<port>" (over the data-block serial interface at 115200 baud),
 * "callback:<ms>" (an extended callback that takes ms milliseconds; one
 * that never returns when ms is negative), "waitcallback" and
 * "waitcallback:<n>" (until that callback has been called once, or n times,
 * at most 20 s), "disconnect", "free", "unload" (dlclose, then a pause in
 * which a thread of the library left running would crash in its unmapped
 * code), "fork" (a child calls an export, which must answer 4003, and then
 * exit(); the index's line must still answer afterwards), "stderr:full"
 * (standard error becomes a pipe that is full and that nobody reads, as a
 * host's that started it with its standard error on a pipe and stopped
 * reading), "wait" (until a line comes on standard input), "getpos"
 * (ZVX_GetPos must answer 0), "cycle:<port>" (a thread of the host connects
 * the index over the data-block serial interface, installs the extended
 * callback and disconnects, again and again until the process ends; the
 * step is done once the first connect has worked, at most 20 s),
 * "pause:<ms>" (the main thread sleeps that long: as the last step, it sets
 * when the exit comes).  Each step that works prints "ok <step>"; the last
 * line is "returning".  A failed step prints "failed <step>: <result>"
 * and ends the program with 2, a callback that runs after the step that
 * ended it with 3. */
#define _POSIX_C_SOURCE 200809L
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "Zelvo64.h"

typedef int32_t(ZVX_CALL* CreateFn)(int32_t*);
typedef int32_t(ZVX_CALL* IndexFn)(int32_t);
typedef int32_t(ZVX_CALL* ConnectExFn)(int32_t, TZV_ControlInitPar*);
typedef int32_t(ZVX_CALL* ConnectSimpleFn)(int32_t, int32_t, const char*, int32_t, int32_t);
typedef int32_t(ZVX_CALL* GetPosFn)(int32_t, double*, double*, double*, double*);
typedef int32_t(ZVX_CALL* SetExtFn)(int32_t, void*, void*);

static void* symbol(void* lib, const char* name) {
  void* sym = dlsym(lib, name);
  if (!sym) fprintf(stderr, "missing: %s\n", name);
  return sym;
}

static void pause_ms(long ms) {
  struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&t, &t) != 0) {
  }
}

static long callback_ms;
static atomic_int callbacks_started;
static atomic_int ended; /* set once the disconnect, free or unload returned */

static int32_t slow_callback(const char* data, int32_t len, int32_t kind, void* priv) {
  (void)data;
  (void)len;
  (void)kind;
  (void)priv;
  if (atomic_load(&ended)) _exit(3);
  atomic_fetch_add(&callbacks_started, 1);
  if (callback_ms < 0) {
    for (;;) pause_ms(1000);
  }
  pause_ms(callback_ms);
  if (atomic_load(&ended)) _exit(3);
  return 0;
}

/* What the cycling thread calls, and what it has done. */
struct cycle {
  ConnectSimpleFn connectSimple;
  IndexFn disconnect;
  SetExtFn setExt;
  int32_t index;
  char port[256];
  atomic_int connected; /* connects that worked */
};

/* Runs until the process ends: the main thread's exit finds it anywhere in
 * a connect, a disconnect or between them.  What the calls answer once the
 * exit has begun does not matter. */
static void* cycle_thread(void* arg) {
  struct cycle* c = arg;
  TZV_ExtCallBackFct fct = slow_callback;
  void* fp;
  memcpy(&fp, &fct, sizeof fp);
  for (;;) {
    if (c->connectSimple(c->index, 5, c->port, 115200, 0) == 0) {
      atomic_fetch_add(&c->connected, 1);
      c->setExt(c->index, fp, NULL);
    }
    c->disconnect(c->index);
  }
  return NULL;
}

/* Starts the cycling thread; 0 once its first connect has worked. */
static int32_t start_cycle(struct cycle* c) {
  pthread_t thread;
  if (pthread_create(&thread, NULL, cycle_thread, c) != 0) return 1;
  pthread_detach(thread);
  for (int waited = 0; waited < 20000; waited += 5) {
    if (atomic_load(&c->connected) > 0) return 0;
    pause_ms(5);
  }
  return 1;
}

/* On standard output: standard error may be full. */
static int fail(const char* step, int32_t result) {
  printf("failed %s: %d\n", step, (int)result);
  fflush(stdout);
  return 2;
}

/* Standard error on a pipe filled to the brim whose reading end stays open
 * unread.  It is filled while it is non-blocking and then made blocking
 * again, as hosts leave their standard error. */
static int32_t fill_stderr(void) {
  int p[2];
  char chunk[4096];
  if (pipe(p) != 0 || fcntl(p[1], F_SETFL, O_NONBLOCK) != 0) return 1;
  memset(chunk, 'x', sizeof chunk);
  while (write(p[1], chunk, sizeof chunk) > 0) {
  }
  while (write(p[1], chunk, 1) > 0) {
  }
  if (fcntl(p[1], F_SETFL, 0) != 0 || dup2(p[1], 2) != 2) return 1;
  close(p[1]);
  return 0;
}

/* A child calls an export and exits; 0 when the child answered 4003 and
 * ended within 20 s, and the index's line answers afterwards. */
static int32_t fork_and_exit(GetPosFn getPos, int32_t index) {
  double x, y, z, a;
  int status = 0;
  pid_t pid = fork();
  if (pid < 0) return 10;
  if (pid == 0) {
    /* exit(), not _exit(): the library's exit handlers run in the child. */
    exit(getPos(index, &x, &y, &z, &a) == ZVX_ERR_Unexpected ? 0 : 4);
  }
  for (int waited = 0;; waited += 5) {
    if (waitpid(pid, &status, WNOHANG) == pid) break;
    if (waited >= 20000) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return 11;
    }
    pause_ms(5);
  }
  if (!WIFEXITED(status)) return 12;
  if (WEXITSTATUS(status) != 0) return 13;
  return getPos(index, &x, &y, &z, &a);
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
  GetPosFn getPos;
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
  LOOK_UP(getPos, "ZVX_GetPos")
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
    } else if (strncmp(step, "pp:", 3) == 0) {
      result = connectSimple(index, 5, step + 3, 115200, 0);
    } else if (strncmp(step, "callback:", 9) == 0) {
      SetExtFn setExt;
      TZV_ExtCallBackFct fct = slow_callback;
      if (!(sym = symbol(lib, "ZVX_SetExtCallBackFct"))) return 2;
      memcpy(&setExt, &sym, sizeof sym);
      callback_ms = atol(step + 9);
      void* fp;
      memcpy(&fp, &fct, sizeof fp);
      result = setExt(index, fp, NULL);
    } else if (strncmp(step, "waitcallback", 12) == 0) {
      const int wanted = step[12] == ':' ? atoi(step + 13) : 1;
      result = 1;
      for (int waited = 0; waited < 20000 && result != 0; waited += 5) {
        if (atomic_load(&callbacks_started) >= wanted) result = 0;
        else pause_ms(5);
      }
    } else if (strcmp(step, "fork") == 0) {
      result = fork_and_exit(getPos, index);
    } else if (strcmp(step, "disconnect") == 0) {
      result = disconnect(index);
      atomic_store(&ended, 1);
    } else if (strcmp(step, "free") == 0) {
      result = freeId(index);
      atomic_store(&ended, 1);
    } else if (strcmp(step, "stderr:full") == 0) {
      result = fill_stderr();
    } else if (strcmp(step, "wait") == 0) {
      char line[64];
      result = fgets(line, sizeof line, stdin) ? 0 : 1;
    } else if (strcmp(step, "getpos") == 0) {
      double x, y, z, a;
      result = getPos(index, &x, &y, &z, &a);
    } else if (strncmp(step, "cycle:", 6) == 0) {
      /* Lives until the process ends, as its thread does. */
      static struct cycle c;
      c.connectSimple = connectSimple;
      c.disconnect = disconnect;
      c.index = index;
      if (!(sym = symbol(lib, "ZVX_SetExtCallBackFct"))) return 2;
      memcpy(&c.setExt, &sym, sizeof sym);
      snprintf(c.port, sizeof c.port, "%s", step + 6);
      result = start_cycle(&c);
    } else if (strncmp(step, "pause:", 6) == 0) {
      pause_ms(atol(step + 6));
      result = 0;
    } else if (strcmp(step, "unload") == 0) {
      result = dlclose(lib);
      atomic_store(&ended, 1);
      pause_ms(1500);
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
