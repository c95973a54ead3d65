/*
 * Resolves the library's functions at run time into a table of pointers and drives one controller
 * session through that table. chost_load has to succeed before chost_session, which calls through
 * the pointers unchecked, and chost_unload ends their use. The session goes on after a failed
 * connect, so that disconnecting and freeing the index still run.
 */
#include "CHost.h"

#include <dlfcn.h>
#include <string.h>

/* Joins a and b, either of which may be null, and cuts the result to errlen - 1 characters so that
   the closing zero fits. */
static void copy_error(char* err, size_t errlen, const char* a, const char* b) {
  if (!err || errlen == 0) return;
  size_t n = 0;
  for (const char* p = a; p && *p && n + 1 < errlen; ++p) err[n++] = *p;
  for (const char* p = b; p && *p && n + 1 < errlen; ++p) err[n++] = *p;
  err[n] = '\0';
}

int chost_load(ZvHost* host, const char* path, char* err, size_t errlen) {
  memset(host, 0, sizeof(*host));
  host->handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!host->handle) {
    copy_error(err, errlen, "dlopen: ", dlerror());
    return -1;
  }
  void* sym;
/* Expands once per export, and the first missing name ends the load with the handle closed and
   cleared. memcpy stores the pointer because ISO C defines no conversion from void* to a function
   pointer. */
#define ZVX_EXPORT(Name, Operation, Family, Mark, Description, Notes) \
  sym = dlsym(host->handle, "ZVX_" #Name);                            \
  if (!sym) {                                                         \
    copy_error(err, errlen, "missing: ZVX_", #Name);                  \
    dlclose(host->handle);                                            \
    host->handle = NULL;                                              \
    return -1;                                                        \
  }                                                                   \
  memcpy(&host->Name, &sym, sizeof(sym));
#include "Zelvo64Exports.def"
#undef ZVX_EXPORT
  return 0;
}

int chost_unload(ZvHost* host) {
  int rc = host->handle ? dlclose(host->handle) : 0;
  memset(host, 0, sizeof(*host));
  return rc;
}

int32_t chost_session(const ZvHost* host, const char* comName, const double target[4], ChostSession* s) {
  memset(s, 0, sizeof(*s));
  if (host->CreateZVID(&s->index) != ZVX_ERR_Ok) return s->connect = ZVX_ERR_Refused;

  TZV_ControlInitPar par;
  memset(&par, 0, sizeof(par));
  par.Size = (int32_t)sizeof(par);
  par.InterfaceType = ZVX_IFACE_Serial;
  par.BaudRate = 9600;
  const char* name = comName ? comName : "COM1";
  size_t len = strlen(name);
  if (len > sizeof(par.ComName.Chars)) len = sizeof(par.ComName.Chars);
  memcpy(par.ComName.Chars, name, len);
  par.ComName.Length = (uint8_t)len;
  par.DemoMode = comName ? 0 : 1;
  s->connect = host->ConnectEx(s->index, &par);

  host->GetConnected(s->index, &s->connected);
  host->GetAxes(s->index, &s->axes);
  /* Copies at most 64 bytes into the zeroed 65, so the text stays terminated. */
  memcpy(s->version, par.VersionStr.Chars, par.VersionStr.Length <= 64 ? par.VersionStr.Length : 64);
  s->move = host->MoveAbs(s->index, target[0], target[1], target[2], target[3], 1);
  s->getPos = host->GetPos(s->index, &s->pos[0], &s->pos[1], &s->pos[2], &s->pos[3]);
  s->getStatus = host->GetStatus(s->index, s->status, (int32_t)sizeof(s->status) - 1);
  s->disconnect = host->Disconnect(s->index);
  s->freeIndex = host->FreeZVID(s->index);
  return s->connect;
}
