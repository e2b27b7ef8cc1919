# Build rules shared by every orva-host target.

set(ORVA_SOURCE_ROOT "${PROJECT_SOURCE_DIR}/src")
set(ORVA_RESOURCES_DIR "${PROJECT_SOURCE_DIR}/resources")

add_library(orva_build_flags INTERFACE)
target_compile_options(orva_build_flags INTERFACE -Wall -Wextra -Wpedantic)
if(ORVA_WERROR)
  target_compile_options(orva_build_flags INTERFACE -Werror)
endif()
# Code of the tests' own (targets whose folder sets ORVA_TEST_CODE) is checked for memory errors
# only, and carries no line tables: undefined behaviour is looked for in the product's code, whose
# frames in a sanitizer's report keep their lines, and the test files compile nearly twice as fast.
define_property(TARGET PROPERTY ORVA_TEST_CODE INHERITED
  BRIEF_DOCS "Built from the tests' own sources"
  FULL_DOCS "Set on the tests' folder; such targets are compiled without UBSan.")
# LLVM's linker links the sanitized test programs in half the time of the default one; every
# program is linked again after each change, so the whole build feels it.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld ORVA_HAVE_LLD)
if(ORVA_HAVE_LLD)
  target_link_options(orva_build_flags INTERFACE -fuse-ld=lld)
endif()
if(ORVA_SANITIZE)
  target_compile_options(orva_build_flags INTERFACE
    -fsanitize=address$<$<NOT:$<BOOL:$<TARGET_PROPERTY:ORVA_TEST_CODE>>>:$<COMMA>undefined>
    -fno-sanitize-recover=undefined -fno-omit-frame-pointer
    # Null and alignment checks at every dereference cost a quarter of the compile time and find
    # little: AddressSanitizer reports a null dereference anyway, and x86 forgives misalignment.
    -fno-sanitize=null,alignment
    $<$<BOOL:$<TARGET_PROPERTY:ORVA_TEST_CODE>>:-g0>)
  target_link_options(orva_build_flags INTERFACE -fsanitize=address,undefined)
endif()
if(ORVA_FUZZ)
  target_compile_options(orva_build_flags INTERFACE
    -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  target_link_options(orva_build_flags INTERFACE -fsanitize=address,undefined)
endif()

# One static library per folder of src/. DEPENDS names the other orva libraries it builds on
# (for example `platform`); the layering check in tests keeps those to the folders below.
function(orva_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS;LIBRARIES" ${ARGN})
  add_library(orva_${name} STATIC ${ARG_SOURCES})
  target_include_directories(orva_${name} PUBLIC "${ORVA_SOURCE_ROOT}")
  target_link_libraries(orva_${name} PUBLIC orva_build_flags ${ARG_LIBRARIES})
  foreach(dep IN LISTS ARG_DEPENDS)
    target_link_libraries(orva_${name} PUBLIC orva_${dep})
  endforeach()
endfunction()

# A GoogleTest program registered with ctest under one label: unit, integration or e2e.
# LOCK names a shared resource (a service the tests change for everyone) whose tests must not run
# at the same time. PRECOMPILED names another precompiled-header target than the suite's, for
# programs whose flags differ from the suite's (Qt's position-independent code). LAUNCHER names a
# program that runs the test program (listing its tests too), given its command line.
function(orva_test name)
  cmake_parse_arguments(ARG "" "LABEL;LOCK;PRECOMPILED;LAUNCHER" "SOURCES;LIBRARIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  if(ARG_LAUNCHER)
    # GoogleTest's discovery runs a program through its emulator, and so does ctest.
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${ARG_LAUNCHER}")
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES} orva_test_support GTest::gmock)
  if(NOT ARG_PRECOMPILED)
    set(ARG_PRECOMPILED orva_test_precompiled)
  endif()
  target_precompile_headers(${name} REUSE_FROM ${ARG_PRECOMPILED})
  # -fpch-preprocess: ccache preprocesses a file to hash it, and must see the header it uses.
  target_compile_options(${name} PRIVATE -Winvalid-pch -fpch-preprocess)
  # A hung test (a deadlock, or the sanitizer's own at exit) fails in minutes instead of holding
  # the whole run; the slowest test takes well under one.
  set(properties LABELS "${ARG_LABEL}" TIMEOUT 300)
  if(ARG_LOCK)
    list(APPEND properties RESOURCE_LOCK "${ARG_LOCK}")
  endif()
  if(ARG_LABEL STREQUAL "unit")
    # Unit tests run in virtual time on nothing but memory: a program runs them all in one
    # process. Starting a sanitized program takes about 0.2 s, far more than most unit tests, so
    # one process per test would spend most of the run starting them.
    # Each runs away from the machine (buses pointing nowhere, only loopback), so a part a test
    # left out fails at its maker instead of reaching the machine's own.
    add_test(NAME ${name}
      COMMAND "${PROJECT_SOURCE_DIR}/tests/support/away_from_the_machine" $<TARGET_FILE:${name}>)
    set_tests_properties(${name} PROPERTIES LABELS unit TIMEOUT 600)
  else()
    gtest_discover_tests(${name}
      NO_PRETTY_VALUES
      PROPERTIES ${properties}
      DISCOVERY_MODE PRE_TEST)
  endif()
  set_property(GLOBAL APPEND PROPERTY ORVA_TEST_LABELS "${ARG_LABEL}")
  set_property(GLOBAL APPEND PROPERTY ORVA_TESTS_${ARG_LABEL} ${name})
endfunction()
