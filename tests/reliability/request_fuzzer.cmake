# The request decoder under libFuzzer. libFuzzer comes with clang only, so the target is
# compiled by clang++ apart from the rest of the build, from the sources it needs; a build
# without clang leaves it out. ./test runs it briefly; by hand:
#   build/bin/request_fuzzer -max_total_time=600 corpus/ tests/reliability/fuzz_seeds/
find_program(LVX_CLANGXX NAMES clang++ clang++-14)
if(LVX_CLANGXX)
  set(fuzz_sources
    ${CMAKE_CURRENT_SOURCE_DIR}/request_fuzzer.cpp
    ${PROJECT_SOURCE_DIR}/appserver/rpc/rpc_endpoint.cpp
    ${PROJECT_SOURCE_DIR}/common/calendar.cpp
    ${PROJECT_SOURCE_DIR}/common/number.cpp
    ${PROJECT_SOURCE_DIR}/protocol/codec.cpp
    ${PROJECT_SOURCE_DIR}/protocol/reader.cpp
    ${PROJECT_SOURCE_DIR}/protocol/rpc.cpp
    ${PROJECT_SOURCE_DIR}/protocol/value.cpp
    ${PROJECT_SOURCE_DIR}/protocol/wire_rules.cpp)
  set(fuzzer ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/request_fuzzer)
  add_custom_command(OUTPUT ${fuzzer}
    COMMAND ${LVX_CLANGXX} -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined
            -fno-sanitize-recover=undefined -I${PROJECT_SOURCE_DIR} ${fuzz_sources} -lsimdjson -o ${fuzzer}
            -MD -MF ${fuzzer}.d
    DEPENDS ${fuzz_sources}
    DEPFILE ${fuzzer}.d
    COMMENT "Building the request fuzzer with clang")
  add_custom_target(request_fuzzer ALL DEPENDS ${fuzzer})
  add_test(NAME reliability_request_fuzz
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=1
            ${fuzzer} -max_total_time=30 -seed=1 -rss_limit_mb=1024
            ${CMAKE_CURRENT_BINARY_DIR}/fuzz_corpus ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_seeds)
  file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/fuzz_corpus)
  set_tests_properties(reliability_request_fuzz PROPERTIES TIMEOUT 120)
endif()
