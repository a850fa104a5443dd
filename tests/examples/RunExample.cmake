# Runs an example program and fails unless it exits with 0 and its output shows what it is for.
# Run as: cmake -DPROGRAM=<path> -DEXPECT=<regex> [-DARGUMENT=<arg>] -P RunExample.cmake
execute_process(COMMAND ${PROGRAM} ${ARGUMENT}
    OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE result TIMEOUT 240)
message("${output}")
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} ended with ${result}\n${errors}")
endif()
if(NOT output MATCHES "${EXPECT}")
    message(FATAL_ERROR "${PROGRAM} did not print /${EXPECT}/\n${errors}")
endif()
