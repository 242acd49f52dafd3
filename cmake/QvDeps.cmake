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

add_library(qv_platform_deps INTERFACE)
target_link_libraries(qv_platform_deps INTERFACE
  PkgConfig::QVDEP OpenSSL::SSL OpenSSL::Crypto ZLIB::ZLIB ${PAM_LIBRARY} Threads::Threads)
target_compile_definitions(qv_platform_deps INTERFACE PCRE2_CODE_UNIT_WIDTH=8 QV_HAVE_LIBEXIF=1)
