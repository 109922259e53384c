# One place for warnings, sanitizers and test registration, so no target repeats them.

set(VORNIX_WARNINGS -Wall -Wextra -Wshadow -Wconversion -Wsign-conversion -Wnon-virtual-dtor)

if(VORNIX_SANITIZE STREQUAL "address")
  set(VORNIX_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -O1)
elseif(VORNIX_SANITIZE STREQUAL "thread")
  set(VORNIX_SANITIZER_FLAGS -fsanitize=thread -fno-omit-frame-pointer -O1)
elseif(NOT VORNIX_SANITIZE STREQUAL "")
  message(FATAL_ERROR "VORNIX_SANITIZE must be address, thread or empty, not '${VORNIX_SANITIZE}'")
endif()
# g++'s may-be-uninitialized analysis misreads the sanitizers' instrumentation at -O1 (it reports
# libstdc++'s own std::regex and std::function); the plain build keeps the warning.
if(VORNIX_SANITIZER_FLAGS AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND VORNIX_WARNINGS -Wno-maybe-uninitialized)
endif()

# Debian's hardening flags for the plain (release and package) build: stack protector, fortified
# libc calls, read-only relocations bound at start (relro, BIND_NOW), as dpkg-buildflags gives
# them with every hardening feature on. The sanitizer builds are for tests and keep their own.
option(VORNIX_HARDENING "Build the programs with dpkg-buildflags' hardening flags" ON)
set(VORNIX_HARDENING_COMPILE_FLAGS)
set(VORNIX_HARDENING_LINK_FLAGS)
if(VORNIX_HARDENING AND NOT VORNIX_SANITIZER_FLAGS)
  find_program(VORNIX_DPKG_BUILDFLAGS dpkg-buildflags)
  if(VORNIX_DPKG_BUILDFLAGS)
    foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
      execute_process(
        COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                ${VORNIX_DPKG_BUILDFLAGS} --get ${kind}
        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
        OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE
        RESULT_VARIABLE failed)
      if(failed)
        message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed")
      endif()
      separate_arguments(flags UNIX_COMMAND "${flags}")
      if(kind STREQUAL "LDFLAGS")
        list(APPEND VORNIX_HARDENING_LINK_FLAGS ${flags})
      else()
        list(APPEND VORNIX_HARDENING_COMPILE_FLAGS ${flags})
      endif()
    endforeach()
    message(STATUS "Hardening: ${VORNIX_HARDENING_COMPILE_FLAGS} ${VORNIX_HARDENING_LINK_FLAGS}")
  else()
    message(WARNING "dpkg-buildflags not found: the programs are built without Debian's hardening flags")
  endif()
endif()

# Applies the project's warnings, the hardening flags and the chosen sanitizer to one of our own
# targets.
function(vornix_target_defaults target)
  target_compile_options(${target} PRIVATE ${VORNIX_HARDENING_COMPILE_FLAGS})
  target_link_options(${target} PRIVATE ${VORNIX_HARDENING_LINK_FLAGS})
  target_compile_options(${target} PRIVATE ${VORNIX_WARNINGS})
  if(VORNIX_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  if(VORNIX_SANITIZER_FLAGS)
    target_compile_options(${target} PRIVATE ${VORNIX_SANITIZER_FLAGS})
    target_link_options(${target} PRIVATE ${VORNIX_SANITIZER_FLAGS})
  endif()
endfunction()

# vornix_layer_headers(LAYER [lower layers' header targets...])
# Makes vornix_<LAYER>_headers: an interface target whose include root holds src/<LAYER> alone
# (<build>/layers/<LAYER>/<LAYER>, a link to the folder), so that "<LAYER>/Name.h" is found only
# by the targets that link this layer. A layer that is not below a target is not on its include
# path, and an include that goes up or sideways does not compile. Its own target links it PUBLIC.
function(vornix_layer_headers layer)
  set(root ${PROJECT_BINARY_DIR}/layers/${layer})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${layer} ${root}/${layer} SYMBOLIC)
  add_library(vornix_${layer}_headers INTERFACE)
  target_include_directories(vornix_${layer}_headers INTERFACE ${root})
  target_link_libraries(vornix_${layer}_headers INTERFACE ${ARGN})
endfunction()

# vornix_add_test(NAME SOURCES file... LIBS lib... [LABELS label...] [TIMEOUT s])
# Builds one GoogleTest executable and registers each of its test cases with CTest,
# so that ctest -j runs them in parallel.
function(vornix_add_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  vornix_target_defaults(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  target_link_options(${name} PRIVATE -rdynamic)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  set(labels ${ARG_LABELS})
  if(NOT labels)
    set(labels core)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS "${labels}")
endfunction()
