/* zvlogsend: sends texts to the log viewer, one message per argument.
     zvlogsend [--] TEXT...
   e.g. zvlogsend _open "homing done" _close
   Stops at the first text the viewer did not take, with exit status 1. */
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "logview/ZVLogSend.h"

int main(int argc, char** argv) {
  int first = 1;
  if (argc > 1 && (strcmp(argv[1], "-h") == 0 || strcmp(argv[1], "--help") == 0)) {
    puts("usage: zvlogsend [--] TEXT...\nSends each TEXT to ZVLogView as one message.");
    return 0;
  }
  if (argc > 1 && strcmp(argv[1], "--") == 0) first = 2;
  if (first >= argc) {
    fputs("usage: zvlogsend [--] TEXT...\n", stderr);
    return 2;
  }
  for (int i = first; i < argc; ++i) {
    if (ZVLogSend(argv[i]) != 0) {
      fprintf(stderr, "zvlogsend: \"%s\" not sent: %s\n", argv[i], strerror(errno));
      return 1;
    }
  }
  return 0;
}
