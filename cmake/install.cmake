# Install rules. `cmake --install BUILD [--prefix DIR]` lays out under the
# prefix, and the Debian package (cmake/package.cmake) under /usr:
#   BINDIR/varnok
#   LIBDIR/varnok/        the collector, the reference host and the seam library;
#                         the run paths are $ORIGIN-relative, so the tree works
#                         under any prefix, or copied elsewhere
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

# The build tree's binaries carry their installed run paths too, so that an
# install copies them as they are: a run path edited at install time needs
# room for it in the build tree's binaries, which CMake makes with empty
# entries, and each of those sends the loader to the current directory first.
# The libraries find each other beside themselves in either tree; varnok
# finds them in the build tree through a link that stands where the
# installed tree keeps them, relative to bin/.
set(VARNOK_RUNPATH_FROM_BINDIR "\$ORIGIN/${VARNOK_LIBDIR_FROM_BINDIR}")
get_filename_component(build_libdir_link ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${VARNOK_LIBDIR_FROM_BINDIR} ABSOLUTE)
file(RELATIVE_PATH build_libdir_inside ${CMAKE_BINARY_DIR} ${build_libdir_link})
if(build_libdir_inside MATCHES "^\\.\\./" OR IS_ABSOLUTE "${build_libdir_inside}" OR build_libdir_link STREQUAL CMAKE_RUNTIME_OUTPUT_DIRECTORY)
  # No room for the link inside the build tree: the build tree's varnok
  # also looks beside itself.
  string(APPEND VARNOK_RUNPATH_FROM_BINDIR ":\$ORIGIN")
elseif(NOT IS_SYMLINK ${build_libdir_link})
  get_filename_component(build_libdir_parent ${build_libdir_link} DIRECTORY)
  file(MAKE_DIRECTORY ${build_libdir_parent})
  file(RELATIVE_PATH build_libdir_target ${build_libdir_parent} ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
  file(CREATE_LINK ${build_libdir_target} ${build_libdir_link} SYMBOLIC)
endif()
set_target_properties(varnok PROPERTIES INSTALL_RPATH "${VARNOK_RUNPATH_FROM_BINDIR}" BUILD_WITH_INSTALL_RPATH ON)
set_target_properties(varnokcollector hlxcore varnokos PROPERTIES INSTALL_RPATH "\$ORIGIN" BUILD_WITH_INSTALL_RPATH ON)
install(TARGETS varnok RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Libraries that nothing outside the package links: not executable.
install(TARGETS varnokcollector hlxcore varnokos LIBRARY DESTINATION ${VARNOK_INSTALL_LIBDIR}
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
