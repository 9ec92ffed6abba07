# Every test runs headless, in a private runtime folder, with a fixed locale.
set(KORVO_TEST_RUNTIME_DIR "${CMAKE_BINARY_DIR}/test-runtime")
file(MAKE_DIRECTORY "${KORVO_TEST_RUNTIME_DIR}")
file(CHMOD "${KORVO_TEST_RUNTIME_DIR}" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)

set(KORVO_TEST_ENV
  "QT_QPA_PLATFORM=offscreen"
  "XDG_RUNTIME_DIR=${KORVO_TEST_RUNTIME_DIR}"
  "LC_ALL=C.UTF-8"
  "LANG=C.UTF-8"
  "TZ=America/Sao_Paulo"
  "QT_STYLE_OVERRIDE=Fusion"
  "ASAN_OPTIONS=detect_leaks=1"
  "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp"
  "KORVO_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
  "KORVO_BINARY_DIR=${CMAKE_BINARY_DIR}")

# korvo_add_test(<name> SOURCES <files...> LIBS <targets...> [TIMEOUT s] [LABELS l...])
function(korvo_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} Qt6::Test)
  korvo_warnings(${name})
  add_test(NAME ${name} COMMAND ${name})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${KORVO_TEST_ENV}" TIMEOUT ${T_TIMEOUT})
  if(T_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()
