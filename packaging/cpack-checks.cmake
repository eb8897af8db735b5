# Read by cpack: a Debian package is made only from a build for the prefix
# /usr whose accepted homes file is under /etc, where conffiles live.
if(NOT CPACK_KAVREL_INSTALL_PREFIX STREQUAL "/usr")
  message(FATAL_ERROR "A Debian package needs a build configured with "
          "-DCMAKE_INSTALL_PREFIX=/usr (this one has ${CPACK_KAVREL_INSTALL_PREFIX})")
endif()
if(NOT CPACK_KAVREL_ACCEPTED_HOMES_FILE MATCHES "^/etc/")
  message(FATAL_ERROR "A Debian package keeps its accepted homes file under /etc "
          "(this build reads ${CPACK_KAVREL_ACCEPTED_HOMES_FILE})")
endif()
