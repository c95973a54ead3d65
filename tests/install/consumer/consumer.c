/* A host program built against the installed library only: connects to the
 * demo controller, moves, reads the position back.  Exit 0 when all went
 * as it should. */
#include <stdio.h>
#include <string.h>

#include "Zelvo64.h"

int main(void) {
  int32_t index = 0;
  if (ZVX_CreateZVID(&index) != ZVX_ERR_Ok) return 1;
  TZV_ControlInitPar par;
  memset(&par, 0, sizeof(par));
  par.Size = (int32_t)sizeof(par);
  par.InterfaceType = ZVX_IFACE_Serial;
  par.DemoMode = 1;
  int32_t rc = ZVX_ConnectEx(index, &par);
  double x = 0, y = 0, z = 0, a = 0;
  if (rc == ZVX_ERR_Ok) rc = ZVX_MoveAbs(index, 1.5, 2.0, 0.0, 0.0, 1);
  if (rc == ZVX_ERR_Ok) rc = ZVX_GetPos(index, &x, &y, &z, &a);
  ZVX_Disconnect(index);
  ZVX_FreeZVID(index);
  if (rc != ZVX_ERR_Ok || x != 1.5 || y != 2.0) {
    fprintf(stderr, "consumer: result %d, position %g %g\n", (int)rc, x, y);
    return 1;
  }
  puts("consumer: connected, moved to 1.5 2.0");
  return 0;
}
