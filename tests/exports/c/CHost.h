/* A host program's view of the library, in plain C: loads libZelvo64.so
 * with dlopen, looks up every exported function, and runs one session on a
 * controller (demo mode or a serial port). */
#ifndef ZELVO_CHOST_H
#define ZELVO_CHOST_H

#include <stddef.h>
#include <stdint.h>

#include "Zelvo64.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ZvHost {
  void* handle;
  /* One pointer per exported function, named without "ZVX_". */
#define ZVX_EXPORT(Name, Operation, Family, Mark, Description, Notes) int32_t(*Name) ZVXP_##Family;
#include "Zelvo64Exports.def"
#undef ZVX_EXPORT
} ZvHost;

/* Loads the library and looks up every function; 0 on success, otherwise
 * -1 with the reason in err. */
int chost_load(ZvHost* host, const char* path, char* err, size_t errlen);
/* Unloads it; 0 on success. */
int chost_unload(ZvHost* host);

/* What one session saw. */
typedef struct ChostSession {
  int32_t index;
  int32_t connect;      /* ErrorCode of the connect */
  int32_t connected;    /* -1 while connected */
  int32_t axes;
  char version[65];
  int32_t move;         /* MoveAbs to (target, waiting) */
  int32_t getPos;
  double pos[4];
  int32_t getStatus;
  char status[64];
  int32_t disconnect;
  int32_t freeIndex;
} ChostSession;

/* Takes a free index, connects (comName null: demo mode; otherwise a serial
 * port at 9600 baud), moves to target, reads position and status,
 * disconnects and frees the index.  Returns s->connect. */
int32_t chost_session(const ZvHost* host, const char* comName, const double target[4], ChostSession* s);

#ifdef __cplusplus
}
#endif

#endif
