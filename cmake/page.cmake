# The page: a Vite project in ui/ whose build, ui/dist/, the program embeds. A fresh tree gets
# the page built while CMake configures (the embedded file list is read from ui/dist/); after
# that the `nimbrel_page` target builds it again whenever one of its sources changes. The
# built file names carry no content hash, so the list stays the same from build to build.
set(NIMBREL_UI_DIR "${CMAKE_CURRENT_SOURCE_DIR}/ui")

if(NIMBREL_PAGE_DIR STREQUAL "${NIMBREL_UI_DIR}/dist")
  find_program(NIMBREL_NPM npm)
  if(NOT NIMBREL_NPM)
    message(FATAL_ERROR "npm (Node.js 20 or later) is needed to build the page in ui/")
  endif()
  if(NOT EXISTS "${NIMBREL_UI_DIR}/node_modules/.package-lock.json")
    message(STATUS "Installing the page's packages (npm ci)")
    execute_process(COMMAND "${NIMBREL_NPM}" ci --no-audit --no-fund
      WORKING_DIRECTORY "${NIMBREL_UI_DIR}" COMMAND_ERROR_IS_FATAL ANY)
  endif()
  if(NOT EXISTS "${NIMBREL_PAGE_DIR}/index.html")
    message(STATUS "Building the page (npm run build)")
    execute_process(COMMAND "${NIMBREL_NPM}" run build
      WORKING_DIRECTORY "${NIMBREL_UI_DIR}" COMMAND_ERROR_IS_FATAL ANY)
  endif()

  file(GLOB_RECURSE NIMBREL_PAGE_SOURCES CONFIGURE_DEPENDS "${NIMBREL_UI_DIR}/src/*")
  file(GLOB_RECURSE NIMBREL_PAGE_OUTPUTS CONFIGURE_DEPENDS "${NIMBREL_PAGE_DIR}/*")
  list(REMOVE_ITEM NIMBREL_PAGE_OUTPUTS "${NIMBREL_PAGE_DIR}/index.html")
  add_custom_command(
    OUTPUT "${NIMBREL_PAGE_DIR}/index.html"
    BYPRODUCTS ${NIMBREL_PAGE_OUTPUTS}
    COMMAND "${NIMBREL_NPM}" run build --silent
    DEPENDS ${NIMBREL_PAGE_SOURCES} "${NIMBREL_UI_DIR}/index.html" "${NIMBREL_UI_DIR}/package-lock.json"
            "${NIMBREL_UI_DIR}/vite.config.ts" "${NIMBREL_UI_DIR}/tsconfig.json"
            "${CMAKE_CURRENT_SOURCE_DIR}/data/messages.json"
    WORKING_DIRECTORY "${NIMBREL_UI_DIR}"
    COMMENT "Building the page"
    VERBATIM)
  add_custom_target(nimbrel_page DEPENDS "${NIMBREL_PAGE_DIR}/index.html")

  # The page's own rules, in Vitest (the sanitizer builds do not build the page).
  if(NIMBREL_BUILD_TESTS)
    add_test(NAME page_logic COMMAND "${NIMBREL_NPM}" test --silent
      WORKING_DIRECTORY "${NIMBREL_UI_DIR}")
  endif()
endif()
