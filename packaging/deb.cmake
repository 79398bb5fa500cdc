# SPDX-License-Identifier: MIT
# The Debian packages that CPack makes of the two install components:
# picdem-logger for production hosts, picdem-board-sim for trying the logger
# and for its tests. tools/build-deb builds them with the distribution's flags.

set(PICDEM_MAINTAINER "picdem-logger developers <picdem-logger@example.org>"
    CACHE STRING "Maintainer of the Debian packages, as \"Name <address>\"")

set(deb_dir ${CMAKE_CURRENT_BINARY_DIR}/deb)
set(PICDEM_TMPFILES picdem-logger.conf)
set(PICDEM_SYSUSERS picdem-log.conf)
set(unit_names)
foreach(unit IN LISTS units)
  get_filename_component(name ${unit} NAME)
  list(APPEND unit_names ${name})
endforeach()
list(JOIN unit_names " " PICDEM_UNITS)
foreach(script preinst postinst prerm postrm)
  configure_file(debian/${script}.in ${deb_dir}/${script} @ONLY)
endforeach()
configure_file(debian/changelog.in ${deb_dir}/changelog @ONLY)
configure_file(debian/triggers ${deb_dir}/triggers COPYONLY)

# dpkg keeps local changes to these across upgrades and removals.
set(conffiles /etc/logrotate.d/picdem-logger)
foreach(configuration IN LISTS configurations)
  get_filename_component(name ${configuration} NAME)
  list(APPEND conffiles /etc/picdem-logger/${name})
endforeach()
list(JOIN conffiles "\n" conffiles)
file(WRITE ${deb_dir}/conffiles "${conffiles}\n")

# Each package carries the licence and the changelog (compressed by
# finish-deb-tree.cmake).
foreach(component_package logger:picdem-logger sim:picdem-board-sim)
  string(REPLACE ":" ";" component_package ${component_package})
  list(GET component_package 0 component)
  list(GET component_package 1 package)
  install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/debian/copyright ${deb_dir}/changelog
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL logger sim)
set(CPACK_PACKAGE_CONTACT "${PICDEM_MAINTAINER}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE picdem-logger)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Library dependencies come from the binaries, so a new library needs no edit here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/finish-deb-tree.cmake)

set(CPACK_DEBIAN_LOGGER_PACKAGE_NAME picdem-logger)
set(CPACK_DEBIAN_LOGGER_DESCRIPTION
    "temperature and light logger for the PICDEM FS USB demo board\n\
picdem-logger reads the temperature and light sensors of a Microchip PICDEM\n\
FS USB Demo Board through libusb-0.1 and writes one time-stamped record line\n\
per sampling interval to standard output. The package ships a systemd unit\n\
that appends the records to /var/log/picdem-logger/temp.log, its log\n\
rotation, and picdem-log, which turns a log into CSV, charts and daily\n\
summaries, converts it to InfluxDB line protocol or JSON, with its service\n\
picdem-log-follow forwards it live to InfluxDB, Prometheus and MQTT, and\n\
with picdem-log-serve shows it in a browser.")
# postinst makes the follower's user and the page server's with
# systemd-sysusers, as debhelper's dh_installsysusers has it, and gives the
# follower's node_exporter's textfile folder with setfacl.
# picdem-log serve's page draws its chart with Debian's dygraphs.
set(CPACK_DEBIAN_LOGGER_PACKAGE_DEPENDS
    "systemd | systemd-standalone-sysusers | systemd-sysusers, acl, libjs-dygraphs")
# picdem-log draws its charts with gnuplot.
set(CPACK_DEBIAN_LOGGER_PACKAGE_RECOMMENDS "logrotate, gnuplot-nox")
set(CPACK_DEBIAN_LOGGER_PACKAGE_CONTROL_EXTRA
    ${deb_dir}/conffiles ${deb_dir}/triggers ${deb_dir}/preinst ${deb_dir}/postinst ${deb_dir}/prerm
    ${deb_dir}/postrm)

set(CPACK_DEBIAN_SIM_PACKAGE_NAME picdem-board-sim)
set(CPACK_DEBIAN_SIM_DESCRIPTION
    "emulated PICDEM FS USB demo board for picdem-logger\n\
picdem-board-sim runs a command with an emulated PICDEM FS USB Demo Board,\n\
served by umockdev at the usbfs level, so that picdem-logger can be tried and\n\
tested without the board. A script of replies and faults sets what the board\n\
answers, and a log records every exchange.")
# It preloads umockdev's libumockdev-preload.so.0 into the command, which no
# binary links.
set(CPACK_DEBIAN_SIM_PACKAGE_DEPENDS umockdev)
include(CPack)
