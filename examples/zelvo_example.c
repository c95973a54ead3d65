/* zelvo_example: a host program of the Zelvo4 library in plain C.
 *
 * Takes a controller index, connects, moves, reads positions and status,
 * and prints every step with its result code and the code's name. */
#include <stdio.h>
#include <string.h>

#include "Zelvo64.h"

/* Numbers are printed with integer arithmetic: three decimals, a point. */
static void print_value(double v) {
  long long milli = (long long)(v * 1000.0 + (v < 0 ? -0.5 : 0.5));
  if (milli < 0) {
    putchar('-');
    milli = -milli;
  }
  printf("%lld.%03lld", milli / 1000, milli % 1000);
}

static const char kUsage[] =
    "usage: zelvo_example [PORT]\n"
    "  without PORT   connect to the library's built-in demo controller\n"
    "  PORT           connect to the controller on that serial port at 9600 baud:\n"
    "                 /dev/ttyUSB0, /dev/ttyS0, COM1 (= /dev/ttyS0), or the\n"
    "                 pseudo-terminal that build/tools/zelvo_simctl prints\n"
    "Connects, moves, reads positions and status, and prints every call with\n"
    "its result.  The codes are listed in docs/Zelvo64-Reference.md.\n";

/* The name of a result code, from the header's table of codes: every code
 * the library returns has a row there, except 4100 + n (controller error n). */
static const char* code_name(int32_t code) {
  switch (code) {
#define ZVX_ERROR(Number, Name, Text) \
  case Number:                        \
    return "ZVX_ERR_" #Name;
#include "Zelvo64Errors.def"
#undef ZVX_ERROR
    default: return code > ZVX_ERR_Controller ? "controller error" : "unknown code";
  }
}

static int32_t step(const char* what, int32_t code) {
  printf("%-34s -> %d (%s)\n", what, (int)code, code_name(code));
  return code;
}

static void show_position(int32_t index) {
  double x, y, z, a;
  if (step("ZVX_GetPos", ZVX_GetPos(index, &x, &y, &z, &a)) != 0) return;
  printf("    position x ");
  print_value(x);
  printf("  y ");
  print_value(y);
  printf("  z ");
  print_value(z);
  printf("  a ");
  print_value(a);
  printf("\n");
}

int main(int argc, char** argv) {
  if (argc > 2 || (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0))) {
    fputs(kUsage, argc > 2 ? stderr : stdout);
    return argc > 2 ? 2 : 0;
  }
  if (argc == 2 && argv[1][0] == '-') {
    fprintf(stderr, "unknown option: %s\n%s", argv[1], kUsage);
    return 2;
  }
  const char* port = argc > 1 ? argv[1] : NULL;
  char text[256];
  int32_t index = 0;

  if (step("ZVX_CreateZVID", ZVX_CreateZVID(&index)) != 0) return 1;
  printf("    controller index %d\n", (int)index);
  if (ZVX_GetAPIVersion(index, text, (int32_t)sizeof(text) - 1) == 0) printf("    library version %s\n", text);

  TZV_ControlInitPar par;
  memset(&par, 0, sizeof(par));
  par.Size = (int32_t)sizeof(par);
  par.InterfaceType = ZVX_IFACE_Serial;
  par.BaudRate = 9600;
  const char* name = port ? port : "COM1";
  size_t len = strlen(name);
  if (len > sizeof(par.ComName.Chars)) len = sizeof(par.ComName.Chars);
  memcpy(par.ComName.Chars, name, len);
  par.ComName.Length = (uint8_t)len;
  par.DemoMode = port ? 0 : 1;
  printf("connecting to %s\n", port ? port : "the demo controller");
  if (step("ZVX_ConnectEx", ZVX_ConnectEx(index, &par)) != 0) {
    ZVX_FreeZVID(index);
    return 1;
  }
  printf("    %d axes, version \"%.*s\"\n", (int)par.Axes, (int)par.VersionStr.Length, par.VersionStr.Chars);

  show_position(index);
  step("ZVX_MoveAbs 10, 5, 2.5, 0 (wait)", ZVX_MoveAbs(index, 10.0, 5.0, 2.5, 0.0, 1));
  show_position(index);
  step("ZVX_MoveRel -2, 1, 0, 0 (wait)", ZVX_MoveRel(index, -2.0, 1.0, 0.0, 0.0, 1));
  show_position(index);
  if (step("ZVX_GetStatus", ZVX_GetStatus(index, text, (int32_t)sizeof(text) - 1)) == 0) {
    printf("    status \"%s\"\n", text);
  }
  if (step("ZVX_GetVersionStr", ZVX_GetVersionStr(index, text, (int32_t)sizeof(text) - 1)) == 0) {
    printf("    version \"%s\"\n", text);
  }
  if (port && step("ZVX_SendString ?pos", ZVX_SendString(index, "?pos", text, (int32_t)sizeof(text) - 1, 1, 1000)) == 0) {
    printf("    reply \"%s\"\n", text);
  }
  step("ZVX_Disconnect", ZVX_Disconnect(index));
  step("ZVX_FreeZVID", ZVX_FreeZVID(index));
  return 0;
}
