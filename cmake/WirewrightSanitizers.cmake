# Address and undefined-behaviour sanitizers for every target of the build;
# any report stops the process, so a test cannot pass over one.
# WW_BUILD_FUZZERS implies them and adds libFuzzer's coverage
# instrumentation, also to every target: the fuzz targets, the C++ tests
# and the corpus replays then share one instrumented copy of the core.
if(WW_SANITIZE OR WW_BUILD_FUZZERS)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    message(FATAL_ERROR "WW_SANITIZE needs GCC or Clang")
  endif()
  set(WW_SANITIZE_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_compile_options(${WW_SANITIZE_FLAGS})
  add_link_options(${WW_SANITIZE_FLAGS})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # The sanitizers' instrumentation makes GCC's flow analysis report
    # std::variant members as maybe-uninitialized where they are not.
    add_compile_options(-Wno-maybe-uninitialized)
  endif()
endif()

if(WW_BUILD_FUZZERS)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "WW_BUILD_FUZZERS needs Clang (libFuzzer): CC=clang CXX=clang++")
  endif()
  if(WW_BUILD_MODULE)
    message(FATAL_ERROR "WW_BUILD_FUZZERS instruments the whole build: build the module in another build directory")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
  add_link_options(-fsanitize=fuzzer-no-link)
endif()
