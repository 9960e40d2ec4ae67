# Where the tests find the real fixture files: the cache setting TRV_FIXTURES_DIR.
# Left alone it is the folder beside the checkout when that folder exists (empty when it
# does not), and the tests that read fixtures are skipped while it is missing. Given
# explicitly (-DTRV_FIXTURES_DIR=<folder>, as CI does), the fixtures are required: a
# missing one fails its test.
#
# Sets TRV_FIXTURES_PATH (the folder the tests look in) and TRV_FIXTURES_REQUIRED (0 or 1).

cmake_path(SET trv_fixtures_beside NORMALIZE "${CMAKE_SOURCE_DIR}/../shared/fixtures")
set(trv_fixtures_default "")
if(IS_DIRECTORY "${trv_fixtures_beside}")
  set(trv_fixtures_default "${trv_fixtures_beside}")
endif()

# The value this build folder last defaulted to tells a default apart from a choice:
# a default follows the folder beside the checkout as it comes and goes (naming that
# same folder later keeps it a default; an empty value goes back to the default).
set(trv_fixtures_doc "Folder of the real fixture files; given explicitly, the tests require them")
if(NOT DEFINED CACHE{TRV_FIXTURES_DIR}
   OR (DEFINED CACHE{TRV_FIXTURES_DIR_DEFAULT}
       AND "$CACHE{TRV_FIXTURES_DIR}" STREQUAL "$CACHE{TRV_FIXTURES_DIR_DEFAULT}")
   OR "$CACHE{TRV_FIXTURES_DIR}" STREQUAL "")
  set(TRV_FIXTURES_DIR "${trv_fixtures_default}" CACHE PATH "${trv_fixtures_doc}" FORCE)
  set(TRV_FIXTURES_DIR_DEFAULT "${trv_fixtures_default}" CACHE INTERNAL "")
  set(TRV_FIXTURES_PATH "${trv_fixtures_beside}")
  set(TRV_FIXTURES_REQUIRED 0)
else()
  # Gives a value from the command line its type; a relative one becomes absolute from
  # the folder cmake was started in.
  set(TRV_FIXTURES_DIR "" CACHE PATH "${trv_fixtures_doc}")
  unset(TRV_FIXTURES_DIR_DEFAULT CACHE)
  set(trv_fixtures_given "$CACHE{TRV_FIXTURES_DIR}")
  cmake_path(ABSOLUTE_PATH trv_fixtures_given NORMALIZE OUTPUT_VARIABLE TRV_FIXTURES_PATH)
  set(TRV_FIXTURES_REQUIRED 1)
endif()

if(TRV_FIXTURES_REQUIRED)
  message(STATUS "Fixtures: ${TRV_FIXTURES_PATH} (required)")
elseif(trv_fixtures_default)
  message(STATUS "Fixtures: ${TRV_FIXTURES_PATH}")
else()
  message(STATUS "Fixtures: ${TRV_FIXTURES_PATH} is missing; the tests that read fixtures "
                 "are skipped (set TRV_FIXTURES_DIR to run them)")
endif()
