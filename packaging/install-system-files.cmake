# SPDX-License-Identifier: MIT
# Install-time part of packaging/CMakeLists.txt, which sets the picdem_*
# variables: installs the systemd units with the programs' installed paths,
# the log rotation, the tmpfiles entry of the log folder, the sysusers entry
# of the follower's and the page server's users, the configuration files
# (readable by root only: they may hold secrets; the package's postinst gives
# them the follower's group) and, for a system installation, the log folder
# itself.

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
# systemd-tmpfiles and systemd-sysusers read /usr/local/lib/*.d as well as
# /usr/lib/*.d.
set(tmpfiles_dir "${CMAKE_INSTALL_PREFIX}/lib/tmpfiles.d")
set(sysusers_dir "${CMAKE_INSTALL_PREFIX}/lib/sysusers.d")

set(exec_start "ExecStart=/usr/bin/")
foreach(source IN LISTS picdem_units)
  get_filename_component(name "${source}" NAME)
  file(READ "${source}" unit)
  string(FIND "${unit}" "${exec_start}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${name} has no line starting '${exec_start}'")
  endif()
  string(REPLACE "${exec_start}" "ExecStart=${bindir}/" unit "${unit}")
  file(WRITE "${picdem_generated_dir}/${name}" "${unit}")
  file(INSTALL DESTINATION "${unit_dir}" TYPE FILE FILES "${picdem_generated_dir}/${name}")
endforeach()

file(INSTALL DESTINATION "${sysconf_dir}/logrotate.d" TYPE FILE RENAME picdem-logger
     FILES "${picdem_packaging_dir}/picdem-logger.logrotate")
file(INSTALL DESTINATION "${tmpfiles_dir}" TYPE FILE RENAME picdem-logger.conf
     FILES "${picdem_packaging_dir}/picdem-logger.tmpfiles")
file(INSTALL DESTINATION "${sysusers_dir}" TYPE FILE RENAME picdem-log.conf
     FILES "${picdem_packaging_dir}/picdem-log.sysusers")
if(picdem_configurations)
  file(INSTALL DESTINATION "${sysconf_dir}/picdem-logger" TYPE FILE
       PERMISSIONS OWNER_READ OWNER_WRITE FILES ${picdem_configurations})
endif()
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  # The unit appends to a file in this folder and cannot create it itself.
  message(STATUS "Installing: $ENV{DESTDIR}/var/log/picdem-logger")
  file(MAKE_DIRECTORY "$ENV{DESTDIR}/var/log/picdem-logger")
endif()
