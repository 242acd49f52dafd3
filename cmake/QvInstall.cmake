# What `cmake --install` puts where, and the Debian package of it (`cpack -G DEB`
# in the build folder). Configure with -DCMAKE_INSTALL_PREFIX=/usr for a
# package: the unit, the library folder and the package's own paths follow the
# prefix chosen here.
#
#   <prefix>/bin                     qvserver, quorvella, qvconsole
#   <prefix>/<libdir>                libqvcore.so.18*, libqvgui.so.18* (no
#                                    development links: no headers are shipped)
#   <prefix>/lib/systemd/system      qvserver.service, started as the installed qvserver
#   /etc/pam.d/quorvella             the PAM service of operating-system logons
#
# The server writes its configurations with their defaults at the first start
# (in /var/lib/quorvella for the service), so no configuration file is shipped.
include(GNUInstallDirs)

# Installed programs find the installed libraries by a path relative to
# themselves, so an installed tree runs wherever it lands (a DESTDIR too).
file(RELATIVE_PATH qv_bin_to_lib "${CMAKE_INSTALL_FULL_BINDIR}" "${CMAKE_INSTALL_FULL_LIBDIR}")
set_target_properties(qvserver quorvella qvconsole PROPERTIES INSTALL_RPATH "$ORIGIN/${qv_bin_to_lib}")
set_target_properties(qvcore qvgui PROPERTIES INSTALL_RPATH "$ORIGIN")

install(TARGETS qvserver quorvella qvconsole RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS qvcore qvgui LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_SKIP)

# The unit as installed starts the program where this prefix puts it.
set(qv_unit_source "${CMAKE_SOURCE_DIR}/packaging/qvserver.service")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${qv_unit_source}")
file(READ "${qv_unit_source}" qv_unit)
string(FIND "${qv_unit}" "\nExecStart=/usr/bin/qvserver\n" qv_exec_at)
if(qv_exec_at EQUAL -1)
  message(FATAL_ERROR "packaging/qvserver.service: no line ExecStart=/usr/bin/qvserver to point at the installed program")
endif()
string(REPLACE "\nExecStart=/usr/bin/qvserver\n" "\nExecStart=${CMAKE_INSTALL_FULL_BINDIR}/qvserver\n" qv_unit "${qv_unit}")
file(CONFIGURE OUTPUT "${CMAKE_BINARY_DIR}/packaging/qvserver.service" CONTENT "${qv_unit}" @ONLY)
install(FILES "${CMAKE_BINARY_DIR}/packaging/qvserver.service" DESTINATION lib/systemd/system)

# PAM reads /etc/pam.d whatever the prefix.
install(FILES packaging/pam.d/quorvella DESTINATION /etc/pam.d)

# The Debian package: one package with the programs, libraries, unit and PAM file.
set(CPACK_PACKAGE_NAME quorvella)
set(CPACK_PACKAGE_VENDOR Quorvella)
set(CPACK_PACKAGE_CONTACT "Quorvella developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Disk space analysis server, command line tool and client")
# The lines under the summary line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "The analysis server qvserver (a systemd service, not enabled at install),
the command line tool quorvella and the graphical client qvconsole.")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Dependencies: the libraries the programs link, as dpkg-shlibdeps reads them
# from the binaries, else the Debian 12 packages that hold them; then what the
# programs run or open rather than link: the fonts of PDF documents and the
# feature stacks libqvcore opens by soname at their first use (the sonames in
# libplinth/KVX_Dl*.cpp), which no link records for dpkg-shlibdeps to find.
find_program(QV_DPKG_SHLIBDEPS dpkg-shlibdeps)
set(qv_deb_depends fonts-dejavu-core libcairo2 libxlsxwriter4 libodbc2 libcurl4 libsmbclient)
if(QV_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  list(APPEND qv_deb_depends
    libc6 libstdc++6 libgcc-s1 libssl3 zlib1g libzstd1 libminizip1 libpugixml1v5 libpcre2-8-0 libexif12 libpam0g
    libqt6core6 libqt6gui6 libqt6widgets6 libqt6network6 libqt6printsupport6)
endif()
list(JOIN qv_deb_depends ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
# Mounting network shares; the SQLite driver of the embedded reports database.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "cifs-utils, libsqliteodbc")
# The PAM file is a configuration file the administrator may edit; the
# maintainer scripts reload systemd and the library cache.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  "${CMAKE_SOURCE_DIR}/packaging/debian/conffiles"
  "${CMAKE_SOURCE_DIR}/packaging/debian/postinst"
  "${CMAKE_SOURCE_DIR}/packaging/debian/prerm"
  "${CMAKE_SOURCE_DIR}/packaging/debian/postrm")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
