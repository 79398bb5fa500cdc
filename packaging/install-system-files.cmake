# Install-time part of packaging/CMakeLists.txt, which sets the picdem_*
# variables: installs the systemd unit with the logger's installed path, the
# log rotation and, for a system installation, the folder of the log.

if(IS_ABSOLUTE "${picdem_bindir}")
  set(bindir "${picdem_bindir}")
else()
  set(bindir "${CMAKE_INSTALL_PREFIX}/${picdem_bindir}")
endif()
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  # Where Debian 12 keeps the units and the configuration of its packages.
  set(unit_dir /lib/systemd/system)
  set(sysconf_dir /etc)
else()
  set(unit_dir "${CMAKE_INSTALL_PREFIX}/lib/systemd/system")
  set(sysconf_dir "${CMAKE_INSTALL_PREFIX}/${picdem_sysconfdir}")
endif()
if(IS_ABSOLUTE "${picdem_sysconfdir}")
  set(sysconf_dir "${picdem_sysconfdir}")
endif()

file(READ "${picdem_packaging_dir}/picdem-logger.service" unit)
set(exec_start "ExecStart=/usr/bin/picdem-logger ")
string(FIND "${unit}" "${exec_start}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "picdem-logger.service has no line starting '${exec_start}'")
endif()
string(REPLACE "${exec_start}" "ExecStart=${bindir}/picdem-logger " unit "${unit}")
file(WRITE "${picdem_generated_dir}/picdem-logger.service" "${unit}")

file(INSTALL DESTINATION "${unit_dir}" TYPE FILE
     FILES "${picdem_generated_dir}/picdem-logger.service")
file(INSTALL DESTINATION "${sysconf_dir}/logrotate.d" TYPE FILE RENAME picdem-logger
     FILES "${picdem_packaging_dir}/picdem-logger.logrotate")
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  # The unit appends to a file in this folder and cannot create it itself.
  message(STATUS "Installing: $ENV{DESTDIR}/var/log/picdem-logger")
  file(MAKE_DIRECTORY "$ENV{DESTDIR}/var/log/picdem-logger")
endif()
