# The interface recipe's guard: a Served row of the interface table whose
# class has no MakeInterface specialisation stops the compile of
# execution/ZVConnect.cpp, naming what to add.  The table is given one more
# row, for the base interface class (which has none), ahead of the real one.
#   cmake -DCXX=<compiler> -DSTD=<-std=...> -DSOURCE=<source> -DINCLUDES=a|b
#         -DDEFINES=a|b -DSCRATCH=<folder> -P MakeInterfaceLeftOut.cmake
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${SCRATCH})
file(WRITE ${SCRATCH}/Zelvo64Interfaces.def
  "#include \"${SOURCE}/include/Zelvo64Interfaces.def\"\n"
  "ZVX_INTERFACE(12, LeftOut, BaudRate, TIFACE_GER, Served, \"a type whose class has no MakeInterface\")\n")
set(_flags ${STD} -fsyntax-only -I${SCRATCH})
string(REPLACE "|" ";" _includes "${INCLUDES}")
foreach(dir IN LISTS _includes)
  list(APPEND _flags -I${dir})
endforeach()
string(REPLACE "|" ";" _defines "${DEFINES}")
foreach(def IN LISTS _defines)
  list(APPEND _flags -D${def})
endforeach()
execute_process(COMMAND ${CXX} ${_flags} ${SOURCE}/execution/ZVConnect.cpp
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(rc EQUAL 0)
  message(FATAL_ERROR "a Served row whose class has no MakeInterface compiled")
endif()
foreach(expected "${SCRATCH}/Zelvo64Interfaces.def:2" "TIFACE_GER"
    "without its MakeInterface<Class> specialisation: add one in execution/ZVConnect.cpp")
  string(FIND "${err}" "${expected}" _at)
  if(_at EQUAL -1)
    message(FATAL_ERROR "the compile stopped without naming '${expected}':\n${err}")
  endif()
endforeach()
