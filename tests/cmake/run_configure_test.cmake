# Configures the project in a scratch directory with OPTIONS (separated by
# commas) and checks what configuring prints, its lines joined by single
# spaces, against the regular expression EXPECTED_OUTPUT. Whether configuring
# succeeds is what the expected output says: a message of a failure, or the
# line of a finished configuration.
file(REMOVE_RECURSE "${WORK_DIR}")
string(REPLACE "," ";" options "${OPTIONS}")
execute_process(
  COMMAND ${CMAKE_COMMAND} -S "${SOURCE_DIR}" -B "${WORK_DIR}" -G "${GENERATOR}"
    "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}" ${options}
  RESULT_VARIABLE result
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output)
file(REMOVE_RECURSE "${WORK_DIR}")
# CMake wraps long messages; the check reads them as one line.
string(REGEX REPLACE "[ \t\r\n]+" " " joined "${output}")
if(NOT joined MATCHES "${EXPECTED_OUTPUT}")
  message(FATAL_ERROR "configuring with ${OPTIONS} (exit status ${result}) did not print "
    "\"${EXPECTED_OUTPUT}\":\n${output}")
endif()
