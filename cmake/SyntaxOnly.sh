#!/bin/sh
# Compiler launcher of the checks that each file of a unity unit compiles on
# its own (cmake/Unity.cmake): the compile command as given, for its syntax
# only, then the empty object file the build expects, so that a file is
# checked again only when it or a header it includes changes.
out=
prev=
for arg in "$@"; do
  [ "$prev" = -o ] && out=$arg
  prev=$arg
done
"$@" -fsyntax-only && : >"$out"
