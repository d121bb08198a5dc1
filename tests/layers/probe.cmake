# Builds one probe target of the layer checks and judges the outcome.
# cmake -DBUILD_DIR=<build> -DTARGET=<probe> -DEXPECT=compiles|<header> -P probe.cmake
# EXPECT=<header>: the build must fail, and fail because that header is not found from
# the probe's layer; a probe failing for any other reason proves nothing.
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${TARGET}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(EXPECT STREQUAL "compiles")
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${TARGET} should compile with its layer's flags:\n${out}")
  endif()
  message(STATUS "${TARGET} compiles")
  return()
endif()
if(rc EQUAL 0)
  message(FATAL_ERROR "${TARGET} compiled, but its layer must not see ${EXPECT}")
endif()
string(REPLACE "." "\\." header_rx "${EXPECT}")
# gcc: "x.hpp: No such file or directory"; clang: "'x.hpp' file not found".
if(NOT out MATCHES "${header_rx}(: No such file or directory|' file not found)")
  message(FATAL_ERROR "${TARGET} failed, but not for want of ${EXPECT}:\n${out}")
endif()
message(STATUS "${TARGET} does not see ${EXPECT}")
