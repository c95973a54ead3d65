/* ui_host: a host program for the window tests, in plain C.
 *   ui_host FOLDER1 FOLDER2
 * Connects two demo controllers, each with its work folder (where its
 * protocol window keeps its settings) and its protocol window shown, runs
 * commands and prints "ready".  Then it reads lines: "again" runs the
 * commands once more and prints "done"; "quit" or the end of the input
 * disconnects both and ends. */
#include <stdio.h>
#include <string.h>

#include "Zelvo64.h"

static int run_commands(int32_t index, double step) {
  double x, y, z, a;
  if (ZVX_MoveAbs(index, step, 2.0 * step, 0.5, 0.0, 1) != 0) return 1;
  if (ZVX_GetPos(index, &x, &y, &z, &a) != 0) return 1;
  if (ZVX_MoveRel(index, -1.0, 1.0, 0.0, 0.0, 1) != 0) return 1;
  return ZVX_GetPos(index, &x, &y, &z, &a) != 0;
}

int main(int argc, char** argv) {
  int32_t ids[2] = {0, 0};
  char line[64];
  if (argc != 3) {
    fputs("usage: ui_host FOLDER1 FOLDER2\n", stderr);
    return 2;
  }
  for (int i = 0; i < 2; ++i) {
    TZV_ControlInitPar par;
    if (ZVX_CreateZVID(&ids[i]) != 0 || ZVX_Initialize(ids[i], argv[1 + i]) != 0) return 1;
    memset(&par, 0, sizeof(par));
    par.Size = (int32_t)sizeof(par);
    par.InterfaceType = ZVX_IFACE_Serial;
    par.BaudRate = 9600;
    memcpy(par.ComName.Chars, "COM1", 4);
    par.ComName.Length = 4;
    par.DemoMode = 1;
    par.ShowProt = 1;
    if (ZVX_ConnectEx(ids[i], &par) != 0) return 1;
    if (run_commands(ids[i], 10.0 * (i + 1)) != 0) return 1;
  }
  puts("ready");
  fflush(stdout);
  while (fgets(line, sizeof(line), stdin)) {
    if (strncmp(line, "again", 5) == 0) {
      for (int i = 0; i < 2; ++i) {
        if (run_commands(ids[i], 3.0) != 0) return 1;
      }
      puts("done");
      fflush(stdout);
    } else if (strncmp(line, "quit", 4) == 0) {
      break;
    }
  }
  for (int i = 0; i < 2; ++i) {
    if (ZVX_Disconnect(ids[i]) != 0 || ZVX_FreeZVID(ids[i]) != 0) return 1;
  }
  return 0;
}
