# Outside libraries, all from Debian packages (scripts/install-deps).
set(THREADS_PREFER_PTHREAD_FLAG ON)
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(ZLIB REQUIRED)
find_package(Qt6 REQUIRED COMPONENTS Widgets Network PrintSupport Test)
pkg_check_modules(QVDEP REQUIRED IMPORTED_TARGET
  libzstd minizip pugixml libpcre2-8 libexif libacl)
# The stacks of single features (PDF, XLSX, ODBC, SMTP, SMB client): libqvcore
# opens them when the feature first runs (libplinth/KVX_Dl*), so it compiles
# against their headers and links none of them.
pkg_check_modules(QVDL REQUIRED IMPORTED_TARGET
  cairo xlsxwriter odbc libcurl smbclient)
# PAM too (logons of operating-system accounts, libplinth/KVX_DlPam).
find_library(PAM_LIBRARY pam REQUIRED)
# The web interface's HTTP daemon (GnuTLS built in), for the object library
# qvweb alone: no program without web pages loads it.
pkg_check_modules(QVMHD REQUIRED libmicrohttpd)
# The HTTP client of the tests and benchmarks, never of the product. Only the
# library is linked: its compile flags are set where it is included
# (tests/common/httplib_client.h), so they do not reach every source.
if(QV_TESTS OR QV_BENCH)
  pkg_check_modules(QVHTTP REQUIRED cpp-httplib)
endif()

add_library(qv_platform_deps INTERFACE)
target_link_libraries(qv_platform_deps INTERFACE
  PkgConfig::QVDEP OpenSSL::SSL OpenSSL::Crypto ZLIB::ZLIB ${CMAKE_DL_LIBS}
  Threads::Threads)
target_include_directories(qv_platform_deps SYSTEM INTERFACE ${QVDL_INCLUDE_DIRS})
target_compile_options(qv_platform_deps INTERFACE ${QVDL_CFLAGS_OTHER})
target_compile_definitions(qv_platform_deps INTERFACE PCRE2_CODE_UNIT_WIDTH=8 QV_HAVE_LIBEXIF=1)

# The feature stacks themselves, for programs that call them directly (tests,
# the icon drawer).
add_library(qv_feature_libs INTERFACE)
target_link_libraries(qv_feature_libs INTERFACE PkgConfig::QVDL ${PAM_LIBRARY})
