# What `cmake --install` puts where, and the Debian packages of it (`cpack -G DEB`
# in the build folder). Configure with -DCMAKE_INSTALL_PREFIX=/usr for the
# packages: the unit, the library folder and the packages' own paths follow
# the prefix chosen here.
#
#   <prefix>/bin                     qvserver, quorvella, qvconsole
#   <prefix>/<libdir>                libqvcore.so.18*, libqvgui.so.18* (no
#                                    development links: no headers are shipped)
#   <prefix>/lib/systemd/system      qvserver.service, started as the installed qvserver
#   <prefix>/share/man               qvserver(8), quorvella(1), qvconsole(1)
#   /etc/pam.d/quorvella             the PAM service of operating-system logons
#
# The packages, one per install component:
#   quorvella-server   qvserver, the unit, the PAM file (component server)
#   quorvella          the command line tool (component tool)
#   quorvella-client   the graphical client qvconsole (component client)
#   libqvcore18        libqvcore (component core)
#   libqvgui18         libqvgui, the Qt widgets library (component gui)
#
# The server writes its configurations with their defaults at the first start
# (in /var/lib/quorvella for the service), so no configuration file is shipped.
include(GNUInstallDirs)

# Installed programs find the installed libraries by a path relative to
# themselves, so an installed tree runs wherever it lands (a DESTDIR too);
# in the system's own library folder (the /usr prefix of the packages) the
# loader finds them without one, and Debian's policy asks for none there.
file(RELATIVE_PATH qv_bin_to_lib "${CMAKE_INSTALL_FULL_BINDIR}" "${CMAKE_INSTALL_FULL_LIBDIR}")
if(NOT "${CMAKE_INSTALL_FULL_LIBDIR}" IN_LIST CMAKE_CXX_IMPLICIT_LINK_DIRECTORIES)
  set_target_properties(qvserver quorvella qvconsole PROPERTIES INSTALL_RPATH "$ORIGIN/${qv_bin_to_lib}")
  set_target_properties(qvcore qvgui PROPERTIES INSTALL_RPATH "$ORIGIN")
endif()

install(TARGETS qvserver RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT server)
install(TARGETS quorvella RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tool)
# The client and its library are left out of an install when they were not
# built (scripts/run builds the server and the tool alone).
install(TARGETS qvconsole RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT client OPTIONAL)
install(TARGETS qvcore LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_SKIP COMPONENT core)
install(TARGETS qvgui LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_SKIP COMPONENT gui OPTIONAL)

# The unit as installed starts the program where the installing prefix puts
# it (the prefix of `cmake --install --prefix` and of a package build too, so
# it is written at install time).
set(qv_unit_source "${CMAKE_SOURCE_DIR}/packaging/qvserver.service")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${qv_unit_source}")
file(READ "${qv_unit_source}" qv_unit)
string(FIND "${qv_unit}" "\nExecStart=/usr/bin/qvserver\n" qv_exec_at)
if(qv_exec_at EQUAL -1)
  message(FATAL_ERROR "packaging/qvserver.service: no line ExecStart=/usr/bin/qvserver to point at the installed program")
endif()
install(CODE "
  file(READ \"${qv_unit_source}\" unit)
  if(IS_ABSOLUTE \"${CMAKE_INSTALL_BINDIR}\")
    set(bindir \"${CMAKE_INSTALL_BINDIR}\")
  else()
    set(bindir \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  endif()
  string(REPLACE \"\\nExecStart=/usr/bin/qvserver\\n\" \"\\nExecStart=\${bindir}/qvserver\\n\" unit \"\${unit}\")
  set(unit_dir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/systemd/system\")
  message(STATUS \"Installing: \${unit_dir}/qvserver.service\")
  file(MAKE_DIRECTORY \"\${unit_dir}\")
  file(WRITE \"\${unit_dir}/qvserver.service\" \"\${unit}\")
  file(CHMOD \"\${unit_dir}/qvserver.service\" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
" COMPONENT server)

# PAM reads /etc/pam.d whatever the prefix.
install(FILES packaging/pam.d/quorvella DESTINATION /etc/pam.d COMPONENT server)

# Manual pages from the programs' usage texts: qvserver's and quorvella's as
# the built programs print them for -help, qvconsole's from its usage file
# (the client has no console to print one on).
find_program(QV_GZIP gzip REQUIRED)
set(qv_man_dir "${CMAKE_BINARY_DIR}/man")
set(qv_man_script "${CMAKE_SOURCE_DIR}/packaging/man/manpage")
set(qv_man_pages)
foreach(page IN ITEMS "qvserver;8;disk space analysis server;-run;$<TARGET_FILE:qvserver>;qvserver;server"
                      "quorvella;1;disk space analysis command line tool;-run;$<TARGET_FILE:quorvella>;quorvella;tool"
                      "qvconsole;1;graphical client of the disk space analysis server;-file;${CMAKE_SOURCE_DIR}/packaging/man/qvconsole.usage;qvconsole.usage;client")
  list(GET page 0 qv_name)
  list(GET page 1 qv_section)
  list(GET page 2 qv_summary)
  list(GET page 3 qv_how)
  list(GET page 4 qv_source)
  list(GET page 6 qv_component)
  set(qv_out "${qv_man_dir}/${qv_name}.${qv_section}.gz")
  set(qv_depends "${qv_man_script}" "${CMAKE_SOURCE_DIR}/packaging/man/${qv_name}.txt")
  if(qv_how STREQUAL "-run")
    list(APPEND qv_depends ${qv_name})
  else()
    list(APPEND qv_depends "${qv_source}")
  endif()
  add_custom_command(OUTPUT "${qv_out}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${qv_man_dir}"
    COMMAND ${CMAKE_COMMAND} -E env QV_VERSION=${PROJECT_VERSION}
            "${qv_man_script}" "${qv_out}" ${qv_name} ${qv_section} "${qv_summary}"
            "${CMAKE_SOURCE_DIR}/packaging/man/${qv_name}.txt" ${qv_how} "${qv_source}"
    DEPENDS ${qv_depends}
    COMMENT "Manual page ${qv_name}(${qv_section})"
    VERBATIM)
  list(APPEND qv_man_pages "${qv_out}")
  install(FILES "${qv_out}" DESTINATION ${CMAKE_INSTALL_MANDIR}/man${qv_section} COMPONENT ${qv_component})
endforeach()
add_custom_target(manpages ALL DEPENDS ${qv_man_pages})

# The Debian changelog, in every package's documentation folder.
set(qv_changelog "${CMAKE_BINARY_DIR}/packaging/changelog.gz")
add_custom_command(OUTPUT "${qv_changelog}"
  COMMAND ${QV_GZIP} -9nc "${CMAKE_SOURCE_DIR}/packaging/debian/changelog" > "${qv_changelog}"
  DEPENDS "${CMAKE_SOURCE_DIR}/packaging/debian/changelog"
  VERBATIM)
add_custom_target(changelog ALL DEPENDS "${qv_changelog}")

# The Debian packages, one per component. Each depends on the libraries its
# programs link (dpkg-shlibdeps reads them from the binaries; the project's
# own libraries are named here, at this exact version) and on what they open
# rather than link.
set(qv_packages server tool client core gui)
set(CPACK_COMPONENTS_ALL ${qv_packages})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_PACKAGE_NAME quorvella)
set(CPACK_PACKAGE_VENDOR Quorvella)
set(CPACK_PACKAGE_CONTACT "Quorvella developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# The product's version and the build's revision after a "+": dpkg orders
# 18.4.12+N after 18.4.12 and after 18.4.12+M for M < N, and before 18.4.13.
# A native version (no Debian revision after a dash): the packages' one
# changelog is changelog.gz, as a native package's is.
set(CPACK_DEBIAN_PACKAGE_VERSION "${PROJECT_VERSION}+${QV_BUILD_REVISION}")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
# Installed with DESTDIR into the staging folder, so the install rules see
# the real prefix (the unit's ExecStart is written from it).
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_SERVER_PACKAGE_NAME quorvella-server)
set(CPACK_DEBIAN_TOOL_PACKAGE_NAME quorvella)
set(CPACK_DEBIAN_CLIENT_PACKAGE_NAME quorvella-client)
set(CPACK_DEBIAN_CORE_PACKAGE_NAME libqvcore18)
set(CPACK_DEBIAN_GUI_PACKAGE_NAME libqvgui18)
set(CPACK_DEBIAN_SERVER_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_CLIENT_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_CORE_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_GUI_PACKAGE_SECTION libs)
set(CPACK_COMPONENT_SERVER_DEPENDS core)
set(CPACK_COMPONENT_TOOL_DEPENDS core)
set(CPACK_COMPONENT_CLIENT_DEPENDS core gui)
set(CPACK_COMPONENT_GUI_DEPENDS core)
set(CPACK_COMPONENT_SERVER_DESCRIPTION "disk space analysis server
The Quorvella analysis server qvserver runs disk space analysis commands,
keeps their reports, runs periodic jobs, batch commands and space monitors,
and answers clients on its TLS control port and browsers on its web access
port. The systemd unit qvserver.service is installed, not enabled.")
set(CPACK_COMPONENT_TOOL_DESCRIPTION "disk space analysis command line tool
The command line tool quorvella analyses local folders and network shares,
saves the results as reports in several document formats, and drives a
Quorvella analysis server over its control port.")
set(CPACK_COMPONENT_CLIENT_DESCRIPTION "graphical client of the disk space analysis server
The Qt client qvconsole manages a Quorvella analysis server: its analysis
commands, reports, charts, periodic jobs, batch commands and space monitors.")
set(CPACK_COMPONENT_CORE_DESCRIPTION "Quorvella disk space analysis core library
The shared library of the Quorvella programs: the data model, the scan
engine, the report store and writers, and the control protocol.")
set(CPACK_COMPONENT_GUI_DESCRIPTION "Quorvella disk space analysis widgets library
The Qt widgets of the Quorvella client: results, command and file
operation windows.")

find_program(QV_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(QV_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The programs link the project's libraries, which no installed package
  # holds yet: dpkg-shlibdeps finds them here and leaves them to the
  # component dependencies.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "${CMAKE_BINARY_DIR}")
  set(qv_core_links "")
  set(qv_gui_links "")
else()
  set(qv_core_links "libc6, libstdc++6, libgcc-s1, libssl3, zlib1g, libzstd1, libminizip1, libpugixml1v5, libpcre2-8-0, libexif12, libacl1, ")
  set(qv_gui_links "libc6, libstdc++6, libgcc-s1, libqt6core6, libqt6gui6, libqt6widgets6, libqt6network6, libqt6printsupport6, ")
endif()
# libqvcore opens the PDF, XLSX, ODBC, e-mail, share listing and logon (PAM)
# libraries by soname at their first use (libplinth/KVX_Dl*.cpp), and PDF
# documents need their fonts: no link records them for dpkg-shlibdeps.
set(CPACK_DEBIAN_CORE_PACKAGE_DEPENDS
  "${qv_core_links}fonts-dejavu-core, libcairo2, libxlsxwriter4, libodbc2, libcurl4, libsmbclient, libpam0g")
if(qv_gui_links)
  set(CPACK_DEBIAN_GUI_PACKAGE_DEPENDS "${qv_gui_links}")
  string(REGEX REPLACE ", $" "" CPACK_DEBIAN_GUI_PACKAGE_DEPENDS "${CPACK_DEBIAN_GUI_PACKAGE_DEPENDS}")
endif()
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# Mounting network shares; the SQLite driver of the embedded reports
# database and the ODBC tool that registers its data source.
set(CPACK_DEBIAN_SERVER_PACKAGE_RECOMMENDS "cifs-utils, libsqliteodbc, odbcinst")
set(CPACK_DEBIAN_TOOL_PACKAGE_SUGGESTS "quorvella-server")
set(CPACK_DEBIAN_CLIENT_PACKAGE_SUGGESTS "quorvella-server")
# The PAM file is a configuration file the administrator may edit; the
# server's maintainer scripts reload systemd and register the ODBC data
# source.
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_EXTRA
  "${CMAKE_SOURCE_DIR}/packaging/debian/conffiles"
  "${CMAKE_SOURCE_DIR}/packaging/debian/postinst"
  "${CMAKE_SOURCE_DIR}/packaging/debian/prerm"
  "${CMAKE_SOURCE_DIR}/packaging/debian/postrm")
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The library packages rebuild the loader cache through dpkg's trigger
# alone. CPack writes a postinst and a postrm calling ldconfig into a library
# package; cmake/cpack wraps its Debian script so that a package with the
# trigger gets none, and the packages carry no maintainer scripts at all.
set(CPACK_DEBIAN_CORE_PACKAGE_CONTROL_EXTRA "${CMAKE_SOURCE_DIR}/packaging/debian/triggers")
set(CPACK_DEBIAN_GUI_PACKAGE_CONTROL_EXTRA "${CMAKE_SOURCE_DIR}/packaging/debian/triggers")
set(CPACK_MODULE_PATH "${CMAKE_SOURCE_DIR}/cmake/cpack")

foreach(component IN LISTS qv_packages)
  string(TOUPPER ${component} qv_upper)
  install(FILES "${qv_changelog}" DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_DEBIAN_${qv_upper}_PACKAGE_NAME}
          COMPONENT ${component})
endforeach()
include(CPack)
