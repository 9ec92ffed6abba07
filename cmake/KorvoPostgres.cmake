# One private PostgreSQL server per ctest run (scripts/pg-private), for the tests registered
# with korvo_postgres_test(). Include after KorvoTesting and enable_testing().

find_package(PkgConfig REQUIRED)
if(NOT TARGET PkgConfig::LIBPQ)
  pkg_check_modules(LIBPQ REQUIRED IMPORTED_TARGET GLOBAL libpq)
endif()

set(KORVO_PG_DIR "${CMAKE_BINARY_DIR}/test-postgres")

# The server keeps UTC; each test database takes the tests' zone (TZ), as a plant's database
# takes the plant's, so SYSDATE on it reads like the tests' local clock.
add_test(NAME korvo_postgres_start COMMAND "${CMAKE_SOURCE_DIR}/scripts/pg-private" start "${KORVO_PG_DIR}")
add_test(NAME korvo_postgres_stop COMMAND "${CMAKE_SOURCE_DIR}/scripts/pg-private" stop "${KORVO_PG_DIR}")
set_tests_properties(korvo_postgres_start PROPERTIES
  FIXTURES_SETUP korvo_postgres LABELS postgresql ENVIRONMENT "${KORVO_TEST_ENV}" TIMEOUT 90)
set_tests_properties(korvo_postgres_stop PROPERTIES
  FIXTURES_CLEANUP korvo_postgres LABELS postgresql ENVIRONMENT "${KORVO_TEST_ENV}" TIMEOUT 60)

# korvo_postgres_test(<ctest-test-name>): the test runs against the run's server (found through
# KORVO_PG_DIR), after the server started and before it stops; label "postgresql".
function(korvo_postgres_test name)
  set_property(TEST ${name} APPEND PROPERTY FIXTURES_REQUIRED korvo_postgres)
  set_property(TEST ${name} APPEND PROPERTY LABELS postgresql)
  set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT "KORVO_PG_DIR=${KORVO_PG_DIR}")
endfunction()

# A database test that runs on both engines: <name> on the embedded one (label "sqlite"), and
# <name>_pg on the run's private PostgreSQL server (label "postgresql").
function(korvo_on_both_engines name)
  set_property(TEST ${name} APPEND PROPERTY LABELS sqlite)
  add_test(NAME ${name}_pg COMMAND ${name})
  get_test_property(${name} TIMEOUT timeout)
  set_tests_properties(${name}_pg PROPERTIES
    ENVIRONMENT "${KORVO_TEST_ENV};KORVO_TEST_ENGINE=postgresql" TIMEOUT ${timeout})
  korvo_postgres_test(${name}_pg)
endfunction()
