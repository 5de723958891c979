# Installs the build into PREFIX and checks that the program, its man page and (where made) the
# PDF manual are there.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
foreach(file bin/knotpeg share/man/man1/knotpeg.1)
  if(NOT EXISTS "${PREFIX}/${file}")
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
# The PDF manual, where the build could make it.
if(EXISTS "${BUILD_DIR}/_readme.pdf" AND NOT EXISTS "${PREFIX}/share/doc/knotpeg/_readme.pdf")
  message(FATAL_ERROR "not installed: share/doc/knotpeg/_readme.pdf")
endif()
execute_process(COMMAND "${PREFIX}/bin/knotpeg" OUTPUT_VARIABLE usage RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT usage MATCHES "knotpeg <gang.csv>")
  message(FATAL_ERROR "the installed program does not run")
endif()
file(REMOVE_RECURSE "${PREFIX}")
