# The Debian package: `cpack -G DEB` in a build configured with
# -DCMAKE_INSTALL_PREFIX=/usr (scripts/package-test.sh builds it with the
# flags of dpkg-buildflags). It holds what the install rules install
# (cmake/install.cmake), under the configured prefix.
#
# lintian on it gives no error and no warning (scripts/package-test.sh fails
# on either). Tags a package made this way would get, and where they are avoided:
#   - unstripped-binary-or-object: CPACK_STRIP_FILES;
#   - hardening-no-relro, hardening-no-bindnow, hardening-no-fortify-functions:
#     the package build takes dpkg-buildflags' CPPFLAGS, CXXFLAGS and LDFLAGS;
#   - changelog and manual page compressed with gzip -9n, the copyright file
#     beside the changelog, directories 0755, the plug-in library 0644;
#   - custom-library-search-path: varnok and the plug-in library have no run
#     path (neither links a library of the package). With --info
# --pedantic two tags of level "info" stay: binary-has-unneeded-section
# .comment (cpack strips without removing the compiler's .comment), and
# spelling-error-in-binary "ment", a piece of "unterminated comment" that the
# compiler stores apart.
# Included from cmake/install.cmake.

set(VARNOK_PACKAGE_MAINTAINER "Varnok Collector developers <varnok@example.org>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME varnok)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_PACKAGE_CONTACT ${VARNOK_PACKAGE_MAINTAINER})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The dependencies are those dpkg-shlibdeps finds for the binaries; it looks
# for the package's own libraries in their private directory.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/bin)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "prometheus-node-exporter")
# Maintainer scripts as dh_installsystemd makes them for a unit that is
# installed, not enabled: systemd learns of the units on install, the timer
# and service are stopped and the timer masked on removal, and a purge
# removes the timer's links, the mask and its last run's time. A package with a postrm stays
# known to dpkg after its removal (config-files), so that a purge finds it.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PACKAGING_DIR}/debian/postinst ${PACKAGING_DIR}/debian/prerm
                                       ${PACKAGING_DIR}/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "health of tape drives and disks from SCSI log pages and ATA SMART")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "The varnok command runs the Varnok Collector, a plug-in of a CIM object
manager, in a small reference host. It reads the SCSI LOG SENSE pages of tape
and cartridge drives and the ATA SMART data of disks of this machine (or of a
machine described in JSON), and shows them as CIM instances, as a verdict per
drive, or as metrics for a Prometheus node exporter's textfile collector.
.
Only INQUIRY, LOG SENSE, IDENTIFY DEVICE and the SMART read commands reach a
device. The package has a systemd timer that writes the metrics every five
minutes; it is installed, not enabled.")

include(CPack)
