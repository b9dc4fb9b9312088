# Deployment values shared by the native build and the pages: one source, build-settings.json.
# Each can be overridden with -D<NAME>=... (tests point the hosts at loopback this way).
file(READ ${PROJECT_SOURCE_DIR}/build-settings.json _glyfo_settings_json)
set(_glyfo_settings
  GLYFO_APP_ID appId
  GLYFO_ANTHROPIC_API_HOST anthropicApiHost
  GLYFO_VEK_API_HOST vekApiHost
  GLYFO_ANTHROPIC_CONSOLE_URL anthropicConsoleUrl
  GLYFO_VEK_CONSOLE_URL vekConsoleUrl
  GLYFO_UPDATE_HOST updateHost
  GLYFO_UPDATE_ENDPOINT updateEndpoint
  GLYFO_UPDATE_PUBKEY updatePubkey)
list(LENGTH _glyfo_settings _n)
math(EXPR _last "${_n} - 1")
foreach(i RANGE 0 ${_last} 2)
  math(EXPR j "${i} + 1")
  list(GET _glyfo_settings ${i} _var)
  list(GET _glyfo_settings ${j} _key)
  string(JSON _value GET "${_glyfo_settings_json}" ${_key})
  set(${_var} "${_value}" CACHE STRING "Build setting ${_key}")
endforeach()

# Test builds only: lets an end-to-end run trust its own loopback certificate authority
# (GLYFO_TEST_CA_FILE). Release builds never read that variable.
option(GLYFO_TEST_HOOKS "Honour test-only environment variables" OFF)
if(GLYFO_TEST_HOOKS)
  set(GLYFO_TEST_HOOKS_VALUE true)
else()
  set(GLYFO_TEST_HOOKS_VALUE false)
endif()

set(GLYFO_GENERATED_DIR ${PROJECT_BINARY_DIR}/generated)
configure_file(${PROJECT_SOURCE_DIR}/cmake/build_settings.hpp.in
  ${GLYFO_GENERATED_DIR}/glyfo/build_settings.hpp @ONLY)
add_library(glyfo_build_settings INTERFACE)
target_include_directories(glyfo_build_settings INTERFACE ${GLYFO_GENERATED_DIR})

# The same values for the pages' build (read by desktop/web/vite.config.ts).
set(GLYFO_WEB_BUILD_ENV
  GLYFO_APP_ID=${GLYFO_APP_ID}
  GLYFO_ANTHROPIC_CONSOLE_URL=${GLYFO_ANTHROPIC_CONSOLE_URL}
  GLYFO_VEK_CONSOLE_URL=${GLYFO_VEK_CONSOLE_URL}
  GLYFO_UPDATE_HOST=${GLYFO_UPDATE_HOST})
