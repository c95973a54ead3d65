# Compares the reference the build wrote with the committed one and, when
# they differ, says how to bring the committed one up to date.
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${BUILT} ${COMMITTED} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  # Unwrapped, so that the command can be copied as it stands.
  message(NOTICE "${COMMITTED} is not the reference the tables give (${BUILT}).\n"
    "After changing a table or the generator, run:\n"
    "  cmake --build ${BUILD} --target zelvo_reference_update")
  message(FATAL_ERROR "the committed reference is out of date")
endif()
