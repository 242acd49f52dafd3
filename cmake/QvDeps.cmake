# Outside libraries, all from Debian packages (scripts/install-deps).
set(THREADS_PREFER_PTHREAD_FLAG ON)
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(ZLIB REQUIRED)
find_package(Qt6 REQUIRED COMPONENTS Widgets Network PrintSupport Test)
pkg_check_modules(QVDEP REQUIRED IMPORTED_TARGET
  libzstd cairo xlsxwriter minizip odbc libcurl pugixml libpcre2-8 libexif smbclient)
find_library(PAM_LIBRARY pam REQUIRED)
# The web interface's HTTP server (OpenSSL built in). Only the library is
# linked: its compile flags are set where it is included
# (libtrestle/http/KVX_HttpLib.h), so they do not reach every source.
pkg_check_modules(QVHTTP REQUIRED cpp-httplib)

add_library(qv_platform_deps INTERFACE)
target_link_libraries(qv_platform_deps INTERFACE
  PkgConfig::QVDEP ${QVHTTP_LINK_LIBRARIES} OpenSSL::SSL OpenSSL::Crypto ZLIB::ZLIB ${PAM_LIBRARY} Threads::Threads)
target_compile_definitions(qv_platform_deps INTERFACE PCRE2_CODE_UNIT_WIDTH=8 QV_HAVE_LIBEXIF=1)
