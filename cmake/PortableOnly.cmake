# The client's Qt-free libraries and their unit tests alone, cross-compiled for Windows by
# scripts/cross-check.sh (toolchain cmake/mingw-w64.cmake) and run under wine: the dataset engine, the
# wire codec, the contract, the certificate's rules and the client connection without TLS must use no call that
# only POSIX systems have.

# The header-only libraries from Debian's packages (and cpp-httplib's declarations), seen through a
# folder of their own: the Windows compiler must not see the rest of /usr/include.
set(portable_include ${PROJECT_BINARY_DIR}/portable-include)
file(MAKE_DIRECTORY ${portable_include})
file(CREATE_LINK /usr/include/nlohmann ${portable_include}/nlohmann SYMBOLIC)
file(CREATE_LINK /usr/include/httplib.h ${portable_include}/httplib.h SYMBOLIC)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json INTERFACE ${portable_include})
add_library(PkgConfig::HTTPLIB INTERFACE IMPORTED)
target_include_directories(PkgConfig::HTTPLIB INTERFACE ${portable_include})

# The change watcher of the client's connection runs on a thread of its own.
find_package(Threads REQUIRED)
include_directories(${CMAKE_CURRENT_SOURCE_DIR})
add_subdirectory(platform/data)
add_subdirectory(platform/remote)
add_subdirectory(server)
# The certificate's rules alone, without the windows in the rest of forms/.
add_library(certificate_rules ${PROJECT_SOURCE_DIR}/forms/CertificateRules.cpp)
target_link_libraries(certificate_rules PUBLIC contract platform_data)

# GoogleTest from Debian's sources, built by the same compiler.
set(gtest_disable_pthreads OFF)
add_subdirectory(/usr/src/googletest ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# Debian's cpp-httplib keeps its implementation in its shared library, built for Linux only: the client
# connection (platform_remote) and the connection settings (server) are compiled here, which checks their
# calls, but no Windows program can link them.
set(tests ${PROJECT_SOURCE_DIR}/tests)
add_executable(platform_data_tests ${tests}/platform/data/DataSetTest.cpp ${tests}/platform/data/MemoryProvider.h)
target_link_libraries(platform_data_tests PRIVATE platform_data gtest_main)
add_executable(platform_wire_tests ${tests}/platform/remote/WireTest.cpp)
target_link_libraries(platform_wire_tests PRIVATE platform_wire gtest_main)
add_executable(contract_tests ${tests}/contract/ContractTest.cpp)
target_link_libraries(contract_tests PRIVATE contract gtest_main)
add_executable(certificate_rules_tests ${tests}/forms/CertificateRulesTest.cpp)
target_link_libraries(certificate_rules_tests PRIVATE certificate_rules gtest_main)
