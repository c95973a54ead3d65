# Warning and sanitizer flags shared by every target of the project.
function(zelvo_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wsuggest-override -Wno-missing-field-initializers)
  if(ZELVO_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# A host program in plain C, as a host's author would write it: ISO C11 with
# every warning.
function(zelvo_c_warnings target)
  set_target_properties(${target} PROPERTIES C_STANDARD 11 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
  if(ZELVO_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

if(ZELVO_SANITIZE)
  string(REPLACE "," ";" _sans "${ZELVO_SANITIZE}")
  foreach(s IN LISTS _sans)
    add_compile_options(-fsanitize=${s})
    add_link_options(-fsanitize=${s})
  endforeach()
  # -O1 with line tables only: sanitizer builds compile much faster and still
  # report file and line.
  add_compile_options(-O1 -g1 -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  # The sanitizers' instrumentation defeats GCC's flow analysis: it then flags
  # the standard library's own code (std::function inside std::regex) as
  # maybe-uninitialized.  The plain build keeps the warning.
  add_compile_options(-Wno-maybe-uninitialized)
  if("address" IN_LIST _sans)
    # The leak checker's pass over the thread-local blocks that a library
    # loaded with dlopen gets on first use reads garbage ranges after an
    # unload on this C library and crashes ("Tracer caught signal 11"),
    # depending only on memory layout.  Thread-locals in the static block
    # leave it nothing of ours to misread; what the code does is the same.
    add_compile_options(-ftls-model=initial-exec)
  endif()
endif()
