# What `cmake --install` puts in its prefix, and the Debian package made of it
# (CPack). The manual pages, the icon and the compressed files are made by the
# default build, so that an install needs nothing but the build folder.
#
#   PREFIX/bin/vovevazer, PREFIX/bin/vvz
#   PREFIX/share/vovevazer/orb.kul, song2.it        (the player finds them here)
#   PREFIX/share/doc/vovevazer/                     README, changes, copyright, examples
#   PREFIX/share/man/man6/vovevazer.6.gz, man1/vvz.1.gz
#   PREFIX/share/bash-completion/completions/vovevazer, vvz
#   PREFIX/share/applications/vovevazer.desktop, share/icons/hicolor/256x256/apps/vovevazer.png

# An install takes a finished build (make install and make deb build first):
# neither it nor CPack walks every target of the build again.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(VVZ_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/vovevazer)
set(VVZ_SHARE_BUILD ${PROJECT_BINARY_DIR}/share)
file(MAKE_DIRECTORY ${VVZ_SHARE_BUILD})

# The manual pages: the templates in docs/man with the programs' own --help.
add_executable(vvzman ${PROJECT_SOURCE_DIR}/tools/manual/main.cpp)
set(_pages)
foreach(_page vovevazer.6:vovevazer vvz.1:vvz)
  string(REPLACE ":" ";" _pair ${_page})
  list(GET _pair 0 _name)
  list(GET _pair 1 _program)
  add_custom_command(OUTPUT ${VVZ_SHARE_BUILD}/${_name} ${VVZ_SHARE_BUILD}/${_name}.gz
    COMMAND vvzman ${PROJECT_SOURCE_DIR}/docs/man/${_name}.in ${VVZ_SHARE_BUILD}/${_name} ${PROJECT_VERSION}
            $<TARGET_FILE_DIR:${_program}>
    COMMAND gzip -9nf -k ${VVZ_SHARE_BUILD}/${_name}
    DEPENDS vvzman ${_program} ${PROJECT_SOURCE_DIR}/docs/man/${_name}.in
    COMMENT "Writing the manual page ${_name}" VERBATIM)
  list(APPEND _pages ${VVZ_SHARE_BUILD}/${_name}.gz)
endforeach()

# The icon: a frame of the chrome knot over its tiles, drawn by the toolbox
# from the built archive.
add_custom_command(OUTPUT ${VVZ_SHARE_BUILD}/vovevazer.png
  COMMAND vvz render "x:\\fast\\scenes\\a03.scn" --pak ${VVZ_DATA_DIR}/orb.kul --time 4 --size 256x256
          -o ${VVZ_SHARE_BUILD}/vovevazer.png
  DEPENDS vvz ${VVZ_DATA_DIR}/orb.kul
  COMMENT "Drawing the icon" VERBATIM)

# The Debian changes file that the package carries, in the version of the
# project line; its date is the release's, so that every build of a release
# gives the same package.
configure_file(${PROJECT_SOURCE_DIR}/dist/changelog.Debian.in ${VVZ_SHARE_BUILD}/changelog.Debian @ONLY)
add_custom_command(OUTPUT ${VVZ_SHARE_BUILD}/changelog.Debian.gz
  COMMAND gzip -9nf -k ${VVZ_SHARE_BUILD}/changelog.Debian
  DEPENDS ${VVZ_SHARE_BUILD}/changelog.Debian
  COMMENT "Compressing the package's changes" VERBATIM)
add_custom_target(share ALL DEPENDS ${_pages} ${VVZ_SHARE_BUILD}/vovevazer.png ${VVZ_SHARE_BUILD}/changelog.Debian.gz)
add_dependencies(share data)

install(TARGETS vovevazer vvz RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${VVZ_DATA_DIR}/orb.kul ${VVZ_DATA_DIR}/song2.it DESTINATION ${CMAKE_INSTALL_DATADIR}/vovevazer)
install(FILES README.md CHANGELOG.md docs/scene-format.md docs/production.png dist/copyright
        DESTINATION ${VVZ_DOCDIR})
install(DIRECTORY examples/ DESTINATION ${VVZ_DOCDIR}/examples)
install(FILES ${VVZ_SHARE_BUILD}/vovevazer.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES ${VVZ_SHARE_BUILD}/vvz.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES dist/completion/vovevazer dist/completion/vvz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES dist/vovevazer.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${VVZ_SHARE_BUILD}/vovevazer.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps)
# Only the package carries Debian's changes file (a plain install has
# CHANGELOG.md).
# A native package's changes file is named changelog.gz.
install(FILES ${VVZ_SHARE_BUILD}/changelog.Debian.gz DESTINATION ${VVZ_DOCDIR} RENAME changelog.gz
        COMPONENT debian EXCLUDE_FROM_ALL)

# The Debian package: `make deb`, or `cpack -G DEB` in the build folder.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vovevazer)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT "Vovevazer developers <developers@vovevazer.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "real-time demo: twelve 3D scenes on the beat of their music")
# The long description; CPack puts the summary above it and indents it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Vovevazer is a real-time demo engine and the production it plays: twelve 3D
scenes switched on the beat of an Impulse Tracker module, drawn every frame
by its own software rasterizer (perspective-correct texturing, lit, blended,
additive and glass faces, lens flares), with a flash on the music's marks.

The package holds the player (vovevazer), its data, and the toolbox vvz that
makes and looks into archives, scenes and pictures and draws frames of them.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Not "games": that section holds programs in /usr/games.
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# vvz pictures draws text with the DejaVu fonts at run time.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_STRIP_FILES ON)
# The package takes the plain install and Debian's changes file.
set(CPACK_INSTALL_CMAKE_PROJECTS
  "${PROJECT_BINARY_DIR};Vovevazer;Unspecified;/;${PROJECT_BINARY_DIR};Vovevazer;debian;/")
include(CPack)
