# Every third-party library comes from a Debian package (scripts/install-deps).
find_package(Threads REQUIRED)
find_package(Boost 1.74 REQUIRED COMPONENTS thread filesystem system regex date_time)
find_package(OpenSSL 3 REQUIRED)
find_package(ZLIB REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(CURL REQUIRED)
find_package(GTest REQUIRED)
find_package(PkgConfig REQUIRED)
if(QUILLO_BENCHMARKS)
  find_package(benchmark REQUIRED)
endif()

# Boost.Signals2 and friends are header-only; keep Asio from pulling in deprecated interfaces.
add_library(quillo_boost INTERFACE)
target_link_libraries(quillo_boost INTERFACE Boost::boost Boost::thread Boost::filesystem Boost::system
                      Boost::date_time Threads::Threads)
target_compile_definitions(quillo_boost INTERFACE BOOST_ASIO_NO_DEPRECATED BOOST_BIND_GLOBAL_PLACEHOLDERS
                           BOOST_FILESYSTEM_NO_DEPRECATED)

# utfcpp is header-only (utf8.h).
add_library(quillo_utfcpp INTERFACE)
target_include_directories(quillo_utfcpp SYSTEM INTERFACE /usr/include/utf8cpp)

# TinyXML 2.6 (libtinyxml-dev) and iksemel have no CMake packages of their own.
find_path(TINYXML_INCLUDE_DIR tinyxml.h REQUIRED)
find_library(TINYXML_LIBRARY tinyxml REQUIRED)
add_library(quillo_tinyxml INTERFACE)
target_include_directories(quillo_tinyxml SYSTEM INTERFACE ${TINYXML_INCLUDE_DIR})
target_link_libraries(quillo_tinyxml INTERFACE ${TINYXML_LIBRARY})
target_compile_definitions(quillo_tinyxml INTERFACE TIXML_USE_STL)

pkg_check_modules(IKSEMEL REQUIRED IMPORTED_TARGET iksemel)

# The Python module pylink: Debian's Python 3.11 (the one Boost.Python is built for) and Boost.Python.
if(NOT Python3_EXECUTABLE AND EXISTS /usr/bin/python3.11)
  set(Python3_EXECUTABLE /usr/bin/python3.11)
endif()
find_package(Python3 3.11 EXACT REQUIRED COMPONENTS Interpreter Development.Module)
find_package(Boost 1.74 REQUIRED COMPONENTS python311)

# Qt 6 (Gui) inside the UI stand-ins only (platform/ui); never in a public header.
find_package(Qt6 REQUIRED COMPONENTS Gui Widgets Test)
# Qt Test names each test target's source and build folders in compile definitions, for QFINDTESTDATA, which no
# test uses. Dropped, so that a test unit compiles the same in every clone and the compiler cache serves it.
get_target_property(quillo_qttest_defs Qt6::Test INTERFACE_COMPILE_DEFINITIONS)
list(FILTER quillo_qttest_defs EXCLUDE REGEX "^QT_TESTCASE_")
set_target_properties(Qt6::Test PROPERTIES INTERFACE_COMPILE_DEFINITIONS "${quillo_qttest_defs}")

# Xlib and its screen-saver extension tell the Qt backend the X11 desktop's idle time; the tests inject input
# through XTest.
find_package(X11 REQUIRED)
if(NOT X11_Xss_FOUND OR NOT X11_XTest_FOUND)
  message(FATAL_ERROR "libxss-dev and libxtst-dev are needed (scripts/install-deps installs them)")
endif()
