# cmake -DCOMPILER=... -DINCLUDES=a;b -DSOURCES=x.cpp;y.cpp -P WindowsSyntax.cmake: compiles each source
# for syntax only with the MinGW cross compiler, as a Windows build would see it (_WIN32, Q_OS_WIN),
# against the Qt headers of this system. Fails on the first source with an error.
#
# The one allowance the Linux Qt headers need: they were configured for a shared Linux build, so the
# Windows compiler takes their export macros for dllimport and warns of each declaration repeated
# without it; -Wno-attributes silences that and nothing of the sources' own.
if(NOT COMPILER)
  message(FATAL_ERROR "The MinGW cross compiler x86_64-w64-mingw32-g++-posix is missing: scripts/test.sh "
                      "installs it (Debian package g++-mingw-w64-x86-64-posix).")
endif()
set(flags -std=c++17 -fsyntax-only -Wall -Wextra -Wno-attributes -DUNICODE -D_UNICODE)
foreach(dir ${INCLUDES})
  list(APPEND flags -isystem ${dir})
endforeach()
list(APPEND flags -I${ROOT})
set(failed "")
foreach(source ${SOURCES})
  execute_process(COMMAND ${COMPILER} ${flags} ${source} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(out)
    message("${out}")
  endif()
  if(NOT rc EQUAL 0)
    list(APPEND failed ${source})
  endif()
endforeach()
list(LENGTH SOURCES count)
if(failed)
  message(FATAL_ERROR "The Windows compiler refuses: ${failed}")
endif()
message(STATUS "${count} sources of the Windows half compile for Windows")
