# Install rules. `cmake --install BUILD [--prefix DIR]` lays out under the
# prefix, and the Debian package (cmake/package.cmake) under /usr:
#   BINDIR/varnok
#   LIBDIR/varnok/        the collector (varnok carries the reference host and the
#                         seam); neither has a run path, so the tree works under
#                         any prefix, or copied elsewhere
#   DATADIR/varnok/       sample.json and schema/*.mof: copies of the machine and
#                         the schema varnok carries built in; the Prometheus
#                         rules in prometheus/
#   MANDIR/man1/varnok.1.gz, DATADIR/bash-completion/completions/varnok
#   lib/systemd/system/   varnok-metrics.service and .timer (not enabled)
#   DOCDIR/               changelog.gz and copyright
# Included from CMakeLists.txt, after the targets.

set(PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(PACKAGING_BUILD_DIR ${CMAKE_BINARY_DIR}/packaging)

# Directories made by the install are rwxr-xr-x whatever the umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The Debian changelog's newest entry is the build's version; its date dates
# the manual page, so that the same sources give the same package.
file(STRINGS ${PACKAGING_DIR}/debian/changelog CHANGELOG_HEAD LIMIT_COUNT 1)
if(NOT CHANGELOG_HEAD MATCHES "^varnok \\(([^)]+)\\)" OR NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "packaging/debian/changelog: the newest entry is not for version ${PROJECT_VERSION} "
                      "(the version of project() in CMakeLists.txt): '${CHANGELOG_HEAD}'")
endif()
file(STRINGS ${PACKAGING_DIR}/debian/changelog CHANGELOG_TRAILER REGEX "^ -- " LIMIT_COUNT 1)
string(REGEX REPLACE "^ -- .*>  " "" CHANGELOG_DATE "${CHANGELOG_TRAILER}")
execute_process(COMMAND date -u -d "${CHANGELOG_DATE}" +%s OUTPUT_VARIABLE VARNOK_SOURCE_DATE_EPOCH
                OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE date_status)
if(NOT date_status EQUAL 0)
  message(FATAL_ERROR "packaging/debian/changelog: no date in '${CHANGELOG_TRAILER}'")
endif()

find_program(GZIP gzip REQUIRED)
add_custom_command(
  OUTPUT ${PACKAGING_BUILD_DIR}/changelog.gz
  COMMAND sh -c "\"$0\" -9nc \"$1\" >\"$2\"" ${GZIP} ${PACKAGING_DIR}/debian/changelog
          ${PACKAGING_BUILD_DIR}/changelog.gz
  DEPENDS ${PACKAGING_DIR}/debian/changelog
  COMMENT "Compressing the changelog"
  VERBATIM)

# The manual page, from its scdoc source.
find_program(SCDOC scdoc)
if(NOT SCDOC)
  message(FATAL_ERROR "scdoc, which writes the manual page varnok(1), is missing (Debian package scdoc)")
endif()
add_custom_command(
  OUTPUT ${PACKAGING_BUILD_DIR}/varnok.1.gz
  COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${VARNOK_SOURCE_DATE_EPOCH}
          sh -c "\"$0\" <\"$1\" >\"$2\" && \"$3\" -9nc \"$2\" >\"$2.gz\""
          ${SCDOC} ${PACKAGING_DIR}/varnok.1.scd ${PACKAGING_BUILD_DIR}/varnok.1 ${GZIP}
  DEPENDS ${PACKAGING_DIR}/varnok.1.scd
  COMMENT "Writing the manual page varnok(1)"
  VERBATIM)
add_custom_target(varnok_documents ALL DEPENDS ${PACKAGING_BUILD_DIR}/varnok.1.gz ${PACKAGING_BUILD_DIR}/changelog.gz)

configure_file(${PACKAGING_DIR}/varnok-metrics.service.in ${PACKAGING_BUILD_DIR}/varnok-metrics.service @ONLY)

# varnok and the plug-in library need no run path: neither links a library
# of ours (varnok finds the plug-in library by its own path). The host and
# seam libraries, which the tests link, find each other beside themselves.
# The build tree's binaries carry their installed run paths too, so that an
# install copies them as they are: a run path edited at install time needs
# room for it in the build tree's binaries, which CMake makes with empty
# entries, and each of those sends the loader to the current directory first.
set_target_properties(varnok varnokcollector PROPERTIES INSTALL_RPATH "" BUILD_WITH_INSTALL_RPATH ON)
set_target_properties(hlxcore varnokos PROPERTIES INSTALL_RPATH "\$ORIGIN" BUILD_WITH_INSTALL_RPATH ON)
install(TARGETS varnok RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The plug-in library, which varnok loads (varnok carries the host and the
# seam itself); nothing outside the package links it: not executable.
install(TARGETS varnokcollector LIBRARY DESTINATION ${VARNOK_INSTALL_LIBDIR}
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

install(FILES ${PROJECT_SOURCE_DIR}/machines/sample.json DESTINATION ${CMAKE_INSTALL_DATADIR}/varnok)
install(FILES ${SCHEMA_FILES} DESTINATION ${CMAKE_INSTALL_DATADIR}/varnok/schema)
# Prometheus rules files (packaging/prometheus/*.yml), their unit tests left out.
file(GLOB PROMETHEUS_RULES CONFIGURE_DEPENDS ${PACKAGING_DIR}/prometheus/*.yml)
list(FILTER PROMETHEUS_RULES EXCLUDE REGEX "test[^/]*$")
if(PROMETHEUS_RULES)
  install(FILES ${PROMETHEUS_RULES} DESTINATION ${CMAKE_INSTALL_DATADIR}/varnok/prometheus)
endif()

install(FILES ${PACKAGING_BUILD_DIR}/varnok.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PACKAGING_DIR}/varnok.bash-completion DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME varnok)
install(FILES ${PACKAGING_BUILD_DIR}/varnok-metrics.service ${PACKAGING_DIR}/varnok-metrics.timer
        DESTINATION lib/systemd/system)
install(FILES ${PACKAGING_BUILD_DIR}/changelog.gz ${PACKAGING_DIR}/debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

include(${PROJECT_SOURCE_DIR}/cmake/package.cmake)
