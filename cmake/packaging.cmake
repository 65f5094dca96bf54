# What a user installs besides the programs (each folder installs its own
# program): the man pages and the README. Then the packages CPack builds from
# those install rules: on Linux a tarball and, where dpkg is there, a Debian
# package; from the MinGW build a Windows zip. tools/release/package.sh builds them all.

# Executable targets named like the programs (kestrival, kestrival-<name>)
# that are missing from KESTRIVAL_PROGRAMS, so that a new program cannot slip
# out of the packages unnoticed.
function(kestrival_unlisted_programs out dir)
    set(found "")
    get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
    foreach(t IN LISTS targets)
        get_target_property(type ${t} TYPE)
        if(type STREQUAL "EXECUTABLE" AND t MATCHES "^kestrival(-.+)?$"
           AND NOT t IN_LIST KESTRIVAL_PROGRAMS)
            list(APPEND found ${t})
        endif()
    endforeach()
    get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
    foreach(sub IN LISTS subdirs)
        kestrival_unlisted_programs(more "${sub}")
        list(APPEND found ${more})
    endforeach()
    set(${out} ${found} PARENT_SCOPE)
endfunction()

kestrival_unlisted_programs(KESTRIVAL_UNLISTED_PROGRAMS "${PROJECT_SOURCE_DIR}")
if(KESTRIVAL_UNLISTED_PROGRAMS)
    message(WARNING "Programs missing from KESTRIVAL_PROGRAMS (no man page, not checked in the "
        "packages): ${KESTRIVAL_UNLISTED_PROGRAMS}. Add each to the list and write "
        "man/<program>.1.in.")
endif()

# The man pages, with the version filled in from project(). Compressed as
# Debian's policy asks, without a name or time stamp in the gzip header.
find_program(KESTRIVAL_GZIP gzip)
set(KESTRIVAL_MAN_PAGES "")
foreach(program IN LISTS KESTRIVAL_PROGRAMS)
    if(NOT TARGET ${program})
        message(FATAL_ERROR "KESTRIVAL_PROGRAMS names ${program}, which no folder builds")
    endif()
    set(source "${PROJECT_SOURCE_DIR}/man/${program}.1.in")
    if(NOT EXISTS "${source}")
        message(FATAL_ERROR "${program} has no man page: write ${source}")
    endif()
    set(page "${PROJECT_BINARY_DIR}/man/${program}.1")
    configure_file("${source}" "${page}" @ONLY)
    if(KESTRIVAL_GZIP)
        execute_process(COMMAND "${KESTRIVAL_GZIP}" -9nkf "${page}" RESULT_VARIABLE gzip_status)
        if(NOT gzip_status EQUAL 0)
            message(FATAL_ERROR "gzip could not compress ${page}")
        endif()
        list(APPEND KESTRIVAL_MAN_PAGES "${page}.gz")
    else()
        list(APPEND KESTRIVAL_MAN_PAGES "${page}")
    endif()
endforeach()

if(NOT WIN32)
    install(FILES ${KESTRIVAL_MAN_PAGES} DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
endif()
install(FILES README.md DESTINATION "${CMAKE_INSTALL_DOCDIR}")
# The README's pages on each subject, where its links find them.
file(GLOB KESTRIVAL_DOC_PAGES CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/docs/*.md")
install(FILES ${KESTRIVAL_DOC_PAGES} DESTINATION "${CMAKE_INSTALL_DOCDIR}/docs")

# CPack. The file names say the system and the processor:
# kestrival-<version>-linux-x86_64.tar.gz, kestrival_<version>_amd64.deb,
# kestrival-<version>-linux-aarch64.tar.gz, kestrival_<version>_arm64.deb,
# kestrival-<version>-windows-x86_64.zip.
string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}" kestrival_processor)
if(kestrival_processor STREQUAL "amd64")
    set(kestrival_processor x86_64)
endif()
string(TOLOWER "${CMAKE_SYSTEM_NAME}" kestrival_system)

set(CPACK_PACKAGE_NAME kestrival)
set(CPACK_PACKAGE_VENDOR "kestrival maintainers")
set(CPACK_PACKAGE_CONTACT
    "kestrival maintainers <maintainers@users.noreply.c-seed-f9364de9.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "console benchmark of the processor's floating-point speed (Livermore Loops)")
set(CPACK_PACKAGE_DESCRIPTION "\
kestrival runs the 24 kernels of the Livermore Loops on one thread, four
threads and every core, each with a build of the kernels compiled without
and one with full optimization, and reports every kernel's rate in millions
of floating-point operations per second (MFLOPS) as a text report, an HTML
page and a JSON report. Every thread's results are checked against known
checksums, so a run doubles as a stability test.
.
kestrival-compare reads the JSON reports of up to eight runs and compares
their scores and kernel rates, with confidence intervals for repeated runs.
.
kestrival-fleet reads the JSON reports of a fleet of machines, groups like
machines and flags the slow, the noisy, the missing and those that computed
wrong results; its reference lets kestrival --health judge a node's speed.")
set(CPACK_PACKAGE_FILE_NAME "kestrival-${PROJECT_VERSION}-${kestrival_system}-${kestrival_processor}")
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_GENERATOR "")
# CPack gives every archive entry the owner root and, when SOURCE_DATE_EPOCH
# is set, that time (and a gzip header without a time), so the packages do
# not depend on who built them or when.

if(WIN32)
    set(CPACK_GENERATOR ZIP)
else()
    set(CPACK_GENERATOR TGZ)
    find_program(KESTRIVAL_DPKG_DEB dpkg-deb)
    find_program(KESTRIVAL_DPKG_SHLIBDEPS dpkg-shlibdeps)
    if(KESTRIVAL_DPKG_DEB AND KESTRIVAL_DPKG_SHLIBDEPS)
        list(APPEND CPACK_GENERATOR DEB)
    else()
        message(STATUS "dpkg-deb or dpkg-shlibdeps not found (Debian package dpkg-dev): "
            "no Debian package")
    endif()
endif()

set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Debian's name of the processor, which CPack would otherwise take from the
# build machine's dpkg (amd64 for a cross build).
if(kestrival_processor MATCHES "^(aarch64|arm64)$")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
elseif(kestrival_processor STREQUAL "x86_64")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
endif()
# Statically linked programs depend on no package (the cross-built AArch64
# ones are: dpkg-shlibdeps knows no package of the cross C library).
if(KESTRIVAL_STATIC)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

include(CPack)
