# Writes the navigation guard's build token: a digest of the sources that make up the guard's
# module and its messages, so that a module of another build is told apart. Run as
#   cmake -DOUTPUT=<header> -DSOURCES=<a;b;...> -P navigation_guard_token.cmake
# The header is rewritten only when the token changes.
set(digests "")
foreach(source ${SOURCES})
  file(SHA256 ${source} digest)
  string(APPEND digests "${digest}\n")
endforeach()
string(SHA256 token "${digests}")
set(text "// Made by the build from the guard's sources; not to be edited.\n#pragma once\n\n#ifndef TARNWICK_NAVIGATION_GUARD_TOKEN\n#define TARNWICK_NAVIGATION_GUARD_TOKEN \"${token}\"\n#endif\n")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
endif()
if(NOT old STREQUAL text)
  file(WRITE ${OUTPUT} "${text}")
endif()
