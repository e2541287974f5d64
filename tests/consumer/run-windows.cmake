# The Windows twin of run.cmake, run by `scripts/windows.sh package`: unpacks the package's zip,
# cross-builds this project against it and the Windows Qt, and runs it under Wine with the zip's
# DLLs and plugins alone, so that one the package lacks fails the start. The tool from the zip
# runs too.
foreach(var ZIP SOURCE_DIR WORK_DIR TOOLCHAIN QT_PREFIX WINE)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "${var} is not set")
    endif()
endforeach()

file(REMOVE_RECURSE "${WORK_DIR}")
file(ARCHIVE_EXTRACT INPUT "${ZIP}" DESTINATION "${WORK_DIR}/unpacked")
file(GLOB package LIST_DIRECTORIES true "${WORK_DIR}/unpacked/*")

# Under Wine, the box Qt shows about a missing plugin or DLL would wait for a click for ever.
function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE result TIMEOUT 180)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "Failed (${result}): ${ARGN}")
    endif()
endfunction()

foreach(file bin/vrxnum-host.exe bin/vrxnum.exe bin/libVRXNum.dll bin/qt.conf lib/libVRXNum.dll.a
        plugins/platforms/qwindows.dll translations/qtbase_zh_CN.qm
        share/VRXNum/translations/vrxnum_en.qm lib/cmake/VRXNum/VRXNumConfig.cmake)
    if(NOT EXISTS "${package}/${file}")
        message(FATAL_ERROR "The package has no ${file}")
    endif()
endforeach()

# A list in one argument, which run() would split.
file(WRITE "${WORK_DIR}/prefixes.cmake"
    "set(CMAKE_PREFIX_PATH \"${package};${QT_PREFIX}\" CACHE STRING \"\")\n")
run("${CMAKE_COMMAND}" -C "${WORK_DIR}/prefixes.cmake" -S "${SOURCE_DIR}" -B "${WORK_DIR}/build"
    -G Ninja "-DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN}"
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake)
run("${CMAKE_COMMAND}" --build "${WORK_DIR}/build")

# As a Windows host ships it: beside the package's DLLs and its qt.conf, which finds the plugins.
file(COPY "${WORK_DIR}/build/consumer.exe" DESTINATION "${package}/bin")
run("${WINE}" "${package}/bin/consumer.exe")

file(WRITE "${WORK_DIR}/list.txt" "王芳 (+86)138-1234-5678\r\n")
execute_process(COMMAND "${WINE}" "${package}/bin/vrxnum.exe" --extract-num "Z:${WORK_DIR}/list.txt"
    OUTPUT_VARIABLE numbers RESULT_VARIABLE result TIMEOUT 180)
if(NOT result EQUAL 0 OR NOT numbers STREQUAL "13812345678\n")
    message(FATAL_ERROR "vrxnum.exe from the package (${result}) wrote:\n${numbers}")
endif()
