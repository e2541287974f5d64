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
