# Runs the reference generator on a doctored table: it must fail, name each
# faulty row in NAMED (a list of regular expressions its errors must match),
# name none matching UNNAMED, and write no reference.
file(REMOVE ${OUT})
execute_process(COMMAND ${PROGRAM} ${OUT} RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_VARIABLE out)
if(rc EQUAL 0)
  message(FATAL_ERROR "the generator accepted the doctored table")
endif()
foreach(expected IN LISTS NAMED)
  if(NOT err MATCHES "${expected}")
    message(FATAL_ERROR "no complaint matching '${expected}': ${err}")
  endif()
endforeach()
if(err MATCHES "${UNNAMED}")
  message(FATAL_ERROR "a row without fault named: ${err}")
endif()
if(EXISTS ${OUT})
  message(FATAL_ERROR "a reference was written")
endif()
