# The controllers the reference names for functions whose answer is known
# from the command sets: each row a function and what its line must say
# (a regular expression; "." stands for a semicolon, which would split a row).
file(READ ${REFERENCE} text)
set(rows
  "ZVX_MoveAbsSel|Controllers: PP\\. Interpreter, legacy \"U\", demo: 0, nothing is sent\\."
  "ZVX_MoveAbs|Controllers: all\\."
  "ZVX_SetVelFac|Controllers: interpreter\\. PP, legacy \"U\", demo: 0, nothing is sent\\."
  "ZVX_GetVelFac|PP: 0 and 1\\.0 for each axis"
  "ZVX_ConnectEx|Controllers: any. the library does it itself\\."
  "ZVX_MoveEx|Controllers: interpreter, PP\\. Legacy \"U\", demo: 0, nothing is sent\\."
  "ZVX_SetEncoderRefPolarity|Controllers: none. the command does nothing and the result is 0\\.")
foreach(row IN LISTS rows)
  string(FIND "${row}" "|" bar)
  string(SUBSTRING "${row}" 0 ${bar} name)
  math(EXPR from "${bar} + 1")
  string(SUBSTRING "${row}" ${from} -1 expected)
  string(FIND "${text}" "### ${name}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${name} is not in the reference")
  endif()
  string(SUBSTRING "${text}" ${at} -1 rest)
  string(FIND "${rest}" "\n### " next)
  string(SUBSTRING "${rest}" 0 ${next} section)
  if(NOT section MATCHES "${expected}")
    message(FATAL_ERROR "${name}: expected '${expected}' in\n${section}")
  endif()
endforeach()
