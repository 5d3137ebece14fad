# Puts the page together in DIST: the files of PAGE as they are, except the
# worker, whose body goes into one function together with the module (MODULE),
# so that the page can start the worker from that function's text in a blob:
# URL, which works from file:// too.
file(MAKE_DIRECTORY ${DIST})
file(GLOB files ${PAGE}/*)
foreach(f ${files})
  get_filename_component(name ${f} NAME)
  if(NOT name STREQUAL "worker.js")
    file(COPY ${f} DESTINATION ${DIST})
  endif()
endforeach()
file(READ ${MODULE} module)
file(READ ${PAGE}/worker.js worker)
file(WRITE ${DIST}/kelm-worker.js.part
  "// kelm's worker: the module and the code that runs it. Built by web/assemble.cmake.\n"
  "function kelmWorkerMain() {\n${module}\n${worker}\n}\n")
file(RENAME ${DIST}/kelm-worker.js.part ${DIST}/kelm-worker.js)
