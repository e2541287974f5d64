# `cmake --build <dir> --target docs` writes the HTML reference of the installed headers to
# <dir>/docs/html. Any warning fails it, an undocumented public member above all, so that what
# a host sees stays documented. Defined only where Doxygen is installed.
find_package(Doxygen 1.9.4)
if(NOT DOXYGEN_FOUND)
    return()
endif()

set(VRXNUM_DOCS_INPUT "")
foreach(header IN LISTS VRXNUM_PUBLIC_HEADERS)
    string(APPEND VRXNUM_DOCS_INPUT " \"${PROJECT_SOURCE_DIR}/src/${header}\"")
endforeach()
set(VRXNUM_DOCS_OUTPUT ${PROJECT_BINARY_DIR}/docs)
configure_file(${PROJECT_SOURCE_DIR}/docs/Doxyfile.in ${VRXNUM_DOCS_OUTPUT}/Doxyfile @ONLY)

add_custom_target(docs
    COMMAND Doxygen::doxygen ${VRXNUM_DOCS_OUTPUT}/Doxyfile
    WORKING_DIRECTORY ${VRXNUM_DOCS_OUTPUT}
    COMMENT "Writing the API reference to ${VRXNUM_DOCS_OUTPUT}/html"
    VERBATIM)
