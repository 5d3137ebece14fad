# The documents of a Unix install, made in the build tree's doc/:
#   KELM_MAN_PAGES  man/kelm.1.gz and man/kelm-dump.1.gz
#   KELM_UNIX_DOCS  copyright (the licence in the machine-readable copyright
#                   format) and changelog.gz (packaging/changelog)
# Everything compressed goes through `gzip -9n`: no file name and no time
# stamp inside, so that every build gives the same bytes.
find_program(KELM_GZIP gzip REQUIRED)
set(KELM_DOC_DIR ${PROJECT_BINARY_DIR}/doc)
file(MAKE_DIRECTORY ${KELM_DOC_DIR}/man)

function(kelm_gzip source output)
  add_custom_command(OUTPUT ${output}
    COMMAND ${KELM_GZIP} -9n -c ${source} > ${output}
    DEPENDS ${source} VERBATIM)
endfunction()

set(KELM_MAN_PAGES)
foreach(page kelm.1 kelm-dump.1)
  kelm_gzip(${PROJECT_SOURCE_DIR}/man/${page} ${KELM_DOC_DIR}/man/${page}.gz)
  list(APPEND KELM_MAN_PAGES ${KELM_DOC_DIR}/man/${page}.gz)
endforeach()
kelm_gzip(${PROJECT_SOURCE_DIR}/packaging/changelog ${KELM_DOC_DIR}/changelog.gz)

# copyright: the copyright line of LICENSE and its permission notice, the
# notice indented by one space with " ." for its empty lines.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" copyright_line "${license}")
set(KELM_COPYRIGHT "${CMAKE_MATCH_1}")
string(FIND "${license}" "Permission is hereby granted" notice_start)
if(NOT copyright_line OR notice_start LESS 0)
  message(FATAL_ERROR "LICENSE has no copyright line or no permission notice")
endif()
string(SUBSTRING "${license}" ${notice_start} -1 notice)
string(STRIP "${notice}" notice)
string(REPLACE "\n\n" "\n.\n" notice "${notice}")
string(REPLACE "\n" "\n " KELM_LICENSE_NOTICE " ${notice}")
configure_file(${PROJECT_SOURCE_DIR}/packaging/copyright.in ${KELM_DOC_DIR}/copyright @ONLY)

set(KELM_UNIX_DOCS ${KELM_DOC_DIR}/copyright ${KELM_DOC_DIR}/changelog.gz)
add_custom_target(kelm_docs ALL DEPENDS ${KELM_MAN_PAGES} ${KELM_DOC_DIR}/changelog.gz)
