/* zelvo_example: a host program of the Zelvo4 library in plain C.
 *
 * Takes a controller index, connects, moves, reads positions and status,
 * and prints every step with its result code, the code's name and meaning.
 * The protocol goes to a temporary file while it connects: when the connect
 * fails, the lines from the error on say why (the system's reason for a
 * port that did not open, and what to do). */
#define _POSIX_C_SOURCE 200809L
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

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

/* The name and meaning of a result code, from the header's table of codes:
 * every code the library returns has a row there, except 4100 + n
 * (controller error n), which takes the meaning of 4100. */
static const char* code_name(int32_t code) {
  switch (code) {
#define ZVX_ERROR(Number, Name, Text, Meaning) \
  case Number:                                 \
    return "ZVX_ERR_" #Name;
#include "Zelvo64Errors.def"
#undef ZVX_ERROR
    default: return code > ZVX_ERR_Controller ? "controller error" : "unknown code";
  }
}

static const char* code_meaning(int32_t code) {
  switch (code) {
#define ZVX_ERROR(Number, Name, Text, Meaning) \
  case Number:                                 \
    return Meaning;
#include "Zelvo64Errors.def"
#undef ZVX_ERROR
    default: return code > ZVX_ERR_Controller ? code_meaning(ZVX_ERR_Controller) : "";
  }
}

static int32_t step(const char* what, int32_t code) {
  if (code == 0)
    printf("%-34s -> 0\n", what);
  else
    printf("%-34s -> %d %s: %s\n", what, (int)code, code_name(code), code_meaning(code));
  return code;
}

/* One character as UTF-8 into out (at most 4 bytes); its length. */
static size_t utf8_of(unsigned long c, char* out) {
  if (c < 0x80) {
    out[0] = (char)c;
    return 1;
  }
  if (c < 0x800) {
    out[0] = (char)(0xC0 | (c >> 6));
    out[1] = (char)(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = (char)(0xE0 | (c >> 12));
    out[1] = (char)(0x80 | ((c >> 6) & 0x3F));
    out[2] = (char)(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = (char)(0xF0 | (c >> 18));
  out[1] = (char)(0x80 | ((c >> 12) & 0x3F));
  out[2] = (char)(0x80 | ((c >> 6) & 0x3F));
  out[3] = (char)(0x80 | (c & 0x3F));
  return 4;
}

/* The protocol file is UTF-16 little endian with a byte-order mark.  Prints
 * its lines from the first error line on, indented: "Fehler" is the built-in
 * word that starts an error line, "rror" finds an English one. */
static void print_protocol_from_error(const char* path) {
  FILE* f = fopen(path, "rb");
  if (!f) {
    printf("    (no protocol was written to %s)\n", path);
    return;
  }
  char line[1024];
  size_t len = 0;
  int printing = 0;
  unsigned long high = 0; /* a high surrogate waiting for its pair */
  for (;;) {
    const int lo = getc(f);
    const int hi = lo == EOF ? EOF : getc(f);
    const unsigned long unit = hi == EOF ? '\n' : (unsigned long)lo | ((unsigned long)hi << 8);
    if (unit == '\n' || unit == '\r') {
      if (len > 0) {
        line[len] = '\0';
        if (!printing && (strstr(line, "Fehler") || strstr(line, "rror"))) printing = 1;
        if (printing) printf("    %s\n", line);
      }
      len = 0;
      if (hi == EOF) break;
      continue;
    }
    if (unit == 0xFEFF) continue;
    if (unit >= 0xD800 && unit < 0xDC00) {
      high = unit;
      continue;
    }
    unsigned long c = unit;
    if (unit >= 0xDC00 && unit < 0xE000) c = high ? 0x10000 + ((high - 0xD800) << 10) + (unit - 0xDC00) : '?';
    high = 0;
    char utf8[4];
    const size_t n = utf8_of(c, utf8);
    if (len + n < sizeof(line)) {
      memcpy(line + len, utf8, n);
      len += n;
    }
  }
  fclose(f);
  if (!printing) printf("    (the protocol names no error)\n");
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
  /* The protocol of the connect into a temporary file: when it fails, the
   * lines from the error on say why. */
  const char* tmp = getenv("TMPDIR");
  char folder[512], protocol[600];
  snprintf(folder, sizeof(folder), "%s/zelvo_example.XXXXXX", tmp && *tmp ? tmp : "/tmp");
  const int logging = mkdtemp(folder) != NULL;
  if (logging) {
    snprintf(protocol, sizeof(protocol), "%s/protocol.log", folder);
    ZVX_SetWriteLogTextFN(index, 1, protocol);
  }
  printf("connecting to %s\n", port ? port : "the demo controller");
  const int32_t connected = step("ZVX_ConnectEx", ZVX_ConnectEx(index, &par));
  if (logging) {
    ZVX_SetWriteLogText(index, 0);
    if (connected != 0) {
      printf("    the protocol says:\n");
      print_protocol_from_error(protocol);
      printf("    README.md, Troubleshooting: what the usual reasons mean and what to do\n");
    }
    remove(protocol);
    rmdir(folder);
  }
  if (connected != 0) {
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
