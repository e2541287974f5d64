# Installs the freshly built project into a scratch prefix, checks what it installs and what its
# library exports, then configures, builds and runs an outside project that finds it with
# find_package(VRXNum CONFIG).
foreach(var BUILD_DIR SOURCE_DIR WORK_DIR NM)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "${var} is not set")
    endif()
endforeach()

file(REMOVE_RECURSE "${WORK_DIR}")
set(prefix "${WORK_DIR}/prefix")

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "Failed (${result}): ${ARGN}")
    endif()
endfunction()

run("${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}")

# The headers a host needs, and no internal one.
file(GLOB_RECURSE headers RELATIVE "${prefix}/include" "${prefix}/include/*")
list(SORT headers)
set(expected
    VRXCore/numberreg.h VRXCore/vrxcore_global.h
    VRXDataBase/vrxdatabase.h VRXDataBase/vrxdatabase_global.h
    VRXNum/common/taskresult.h VRXNum/files/importfile.h VRXNum/form/formnumprocess.h
    VRXNum/model/numbermodel.h VRXNum/process/numberprocess.h VRXNum/process/processtype.h
    VRXNum/vrxnum.h VRXNum/vrxnum_export.h VRXNum/vrxnum_global.h)
if(NOT headers STREQUAL expected)
    message(FATAL_ERROR "Installed headers:\n  ${headers}\nexpected:\n  ${expected}")
endif()

if(NOT EXISTS "${prefix}/share/VRXNum/translations/vrxnum_en.qm")
    message(FATAL_ERROR "The English translation is not installed")
endif()

# The library exports the public classes and nothing else. Also defined, and not ours to hide:
# the linker's own markers, and vague-linkage instances of standard library templates, which
# libstdc++ declares visible by default (QMap is a std::map inside, and so on).
file(GLOB library "${prefix}/lib*/libVRXNum.so")
execute_process(COMMAND "${NM}" -D --defined-only -C "${library}"
    OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR NOT symbols)
    message(FATAL_ERROR "${NM} could not list the symbols of ${library}")
endif()
# The workers' private classes and the list discarder are exported for the tests only; no
# installed header declares them.
set(public "(FormNumProcess|VRXNum|NumberModel|ImportFile|NumberProcess|TaskResult|ImportFilePrivate|NumberProcessPrivate|ListDiscarder)")
string(REPLACE "\n" ";" symbols "${symbols}")
set(stray "")
foreach(line IN LISTS symbols)
    if(NOT line MATCHES "^[0-9a-f]+ ([A-Za-z]) (.*)$")
        continue()
    endif()
    set(kind "${CMAKE_MATCH_1}")
    set(name "${CMAKE_MATCH_2}")
    if(name MATCHES "^((non-)?virtual thunk to )?${public}::"
            OR name MATCHES "^(vtable|typeinfo|typeinfo name) for ${public}$"
            OR name MATCHES "^(_edata|_end|__bss_start|_init|_fini)$"
            OR (kind MATCHES "^[WVu]$" AND name MATCHES "^(vtable for |typeinfo for |typeinfo name for )?std::"))
        continue()
    endif()
    string(APPEND stray "\n  ${line}")
endforeach()
if(stray)
    message(FATAL_ERROR "libVRXNum.so exports more than its public classes:${stray}")
endif()

run("${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${WORK_DIR}/build" "-DCMAKE_PREFIX_PATH=${prefix}")
run("${CMAKE_COMMAND}" --build "${WORK_DIR}/build")
run("${WORK_DIR}/build/consumer")

# A later release adds data to every public class's private part: the host built above, not
# rebuilt, must keep working with that library in place of the one it was built against.
get_filename_component(project "${SOURCE_DIR}/../.." ABSOLUTE)
set(changed "${WORK_DIR}/abi-source")
file(MAKE_DIRECTORY "${changed}")
file(COPY "${project}/CMakeLists.txt" "${project}/NOTICE.numbering-plan" "${project}/cmake"
    "${project}/src" "${project}/platform" "${project}/translations" "${project}/host"
    "${project}/cli" "${project}/docs" DESTINATION "${changed}")
foreach(place IN ITEMS
        "src/files/importfile_p.h|    ImportFile *const q;"
        "src/process/numberprocess_p.h|    NumberProcess *const q;"
        "src/form/formnumprocess_p.h|    FormNumProcess *const q;"
        "src/model/numbermodel.cpp|    NumberModel *const q;"
        "src/common/taskresult.cpp|    TaskResult::Code code = TaskResult::Code::Done;")
    string(REPLACE "|" ";" place "${place}")
    list(GET place 0 file)
    list(GET place 1 member)
    file(READ "${changed}/${file}" text)
    string(REPLACE "${member}" "    char addedLater[200] = {};\n${member}" grown "${text}")
    if(grown STREQUAL text)
        message(FATAL_ERROR "No member to add before in ${file}: ${member}")
    endif()
    file(WRITE "${changed}/${file}" "${grown}")
endforeach()
cmake_host_system_information(RESULT cores QUERY NUMBER_OF_LOGICAL_CORES)
run("${CMAKE_COMMAND}" -S "${changed}" -B "${WORK_DIR}/abi-build" -DCMAKE_BUILD_TYPE=Release
    -DVRXNUM_BUILD_TESTS=OFF -DVRXNUM_BUILD_BENCH=OFF)
run("${CMAKE_COMMAND}" --build "${WORK_DIR}/abi-build" --target VRXNum --parallel ${cores})
file(GLOB rebuilt "${WORK_DIR}/abi-build/lib/libVRXNum.so.*.*.*")
file(GLOB installed "${prefix}/lib*/libVRXNum.so.*.*.*")
if(NOT rebuilt OR NOT installed)
    message(FATAL_ERROR "No library to swap: ${rebuilt} for ${installed}")
endif()
file(COPY_FILE "${rebuilt}" "${installed}")
run("${WORK_DIR}/build/consumer")
