# Helpers that keep each subsystem's CMakeLists to a line or two: sources are
# found by globbing, so adding a file needs no build edit.

# tollvera_add_library(NAME DEPS...): a static library from every .cpp/.h
# below src/NAME, linked to DEPS publicly. `src/` is the include root, so code
# includes "settings/PreferencesStore.h".
function(tollvera_add_library name)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
  set(target tollvera_${name})
  if(sources MATCHES "\\.cpp")
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}/src")
    target_link_libraries(${target} PUBLIC ${ARGN})
  else()
    add_library(${target} INTERFACE ${sources})
    target_include_directories(${target} INTERFACE "${PROJECT_SOURCE_DIR}/src")
    target_link_libraries(${target} INTERFACE ${ARGN})
  endif()
endfunction()

# tollvera_add_tests(NAME LIBS...): one test program from every .cpp below
# tests/NAME, with the shared test main; each test runs in its own process
# with a private HOME, XDG folders and TMPDIR (see tests/support/TestMain.cpp).
function(tollvera_add_tests name)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
  if(NOT sources MATCHES "\\.cpp")
    return()
  endif()
  set(target ${name}_tests)
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE tollvera_test_support ${ARGN})
  # The test files themselves are not optimised: under the sanitizers' -O1
  # half of their compile time went into optimising test bodies, which run
  # once; the code they test keeps its flags. Line tables (-g1) are enough
  # for the sanitizers' and GoogleTest's reports and cut the debug output and
  # link time of these large programs.
  target_compile_options(${target} PRIVATE -O0 -g1)
  # g++ warns about a class whose base is in an anonymous namespace when the
  # class is in an included file, where each including file would get its own
  # copy; in a batch every test file is such an included file, and each is
  # included once.
  if(TOLLVERA_UNITY AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
  target_compile_definitions(${target} PRIVATE
    TOLLVERA_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data")
  # The time limits only stop a hung test: under the sanitizers on a loaded
  # machine the slowest tests take minutes (one took 170 s with every core
  # busy), and listing a program's tests takes seconds.
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 300
    PROPERTIES
      TIMEOUT 900
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=detect_leaks=1:abort_on_error=0;LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/support/lsan.supp:print_suppressions=0;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
endfunction()

# tollvera_add_benchmarks(LIBS...): one program bench_<file> for each .cpp here,
# each a dependency of the target `benchmarks`.
# In a test build they are left out of `all`, so that building one test
# program does not wait for them, and compiled without optimisation: `make
# test` builds `benchmarks` only as a check that every one still builds, and
# `make bench` builds and runs them in a release build of its own.
function(tollvera_add_benchmarks)
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  set(exclude)
  if(TOLLVERA_BUILD_TESTS)
    set(exclude EXCLUDE_FROM_ALL)
  endif()
  if(NOT TARGET benchmarks)
    add_custom_target(benchmarks)
  endif()
  foreach(source IN LISTS sources)
    get_filename_component(stem "${source}" NAME_WE)
    add_executable(bench_${stem} ${exclude} "${source}")
    target_link_libraries(bench_${stem} PRIVATE ${ARGN} benchmark::benchmark)
    tollvera_bench_check_options(bench_${stem})
    add_dependencies(benchmarks bench_${stem})
  endforeach()
endfunction()

# A benchmark program of a test build is compiled to be checked, never run:
# its own files are not optimised (-O0, line tables only), which keeps
# `make test` short; the libraries keep the test build's flags.
function(tollvera_bench_check_options target)
  if(TOLLVERA_BUILD_TESTS)
    target_compile_options(${target} PRIVATE -O0 -g1)
  endif()
endfunction()
