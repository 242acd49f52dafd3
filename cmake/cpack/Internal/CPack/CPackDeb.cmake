# CPack's own Debian generator script, then one change: a package that
# rebuilds the loader cache through dpkg's ldconfig trigger (its control
# files name `triggers`) gets no maintainer scripts calling ldconfig, which
# CPack writes into every package holding a library under /usr/lib.
# QvInstall.cmake puts this folder first in CPACK_MODULE_PATH.
include("${CMAKE_ROOT}/Modules/Internal/CPack/CPackDeb.cmake")
if(GEN_CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA MATCHES "/triggers(;|$)")
  set(GEN_CPACK_DEBIAN_GENERATE_POSTINST 0)
  set(GEN_CPACK_DEBIAN_GENERATE_POSTRM 0)
endif()
