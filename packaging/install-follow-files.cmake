# Install-time part of the follower's block in packaging/CMakeLists.txt:
# picdem-log-follow.service with picdem-log's installed path, and its
# configuration, readable by root alone since it may hold a password.

if(IS_ABSOLUTE "${picdem_bindir}")
  set(bindir "${picdem_bindir}")
else()
  set(bindir "${CMAKE_INSTALL_PREFIX}/${picdem_bindir}")
endif()
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(unit_dir /lib/systemd/system)
  set(sysconf_dir /etc)
else()
  set(unit_dir "${CMAKE_INSTALL_PREFIX}/lib/systemd/system")
  set(sysconf_dir "${CMAKE_INSTALL_PREFIX}/${picdem_sysconfdir}")
endif()
if(IS_ABSOLUTE "${picdem_sysconfdir}")
  set(sysconf_dir "${picdem_sysconfdir}")
endif()

file(READ "${picdem_packaging_dir}/picdem-log-follow.service" unit)
string(REPLACE "ExecStart=/usr/bin/picdem-log follow --config /etc/picdem-logger/"
               "ExecStart=${bindir}/picdem-log follow --config ${sysconf_dir}/picdem-logger/"
               unit "${unit}")
file(WRITE "${picdem_generated_dir}/picdem-log-follow.service" "${unit}")
file(INSTALL DESTINATION "${unit_dir}" TYPE FILE
     FILES "${picdem_generated_dir}/picdem-log-follow.service")
file(INSTALL DESTINATION "${sysconf_dir}/picdem-logger" TYPE FILE RENAME follow.conf
     PERMISSIONS OWNER_READ OWNER_WRITE
     FILES "${picdem_packaging_dir}/picdem-log-follow.conf")
