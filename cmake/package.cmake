# `make package`: one Debian package, built by CPack from the install rules.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quill-renamer)
set(CPACK_PACKAGE_CONTACT "quill-renamer maintainers <maintainers@users.noreply.c-seed-66cf2622.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "rename a folder of scanned documents by a naming template")
# The long description as it shows in the control file, one line a line.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "quill-renamer renames a folder of scanned or photographed documents in one"
  "batch. It lists every image of the folder (*.jpg, *.tif) and proposes for"
  "each a new name made of a prefix, the first two numbers of the old name and"
  "a word chosen by a find and put table; any line can be fixed by hand before"
  "one button renames them all."
  "."
  "Files are renamed strictly in list order and an existing file is never"
  "replaced: the batch stops at the first name the system refuses, with a"
  "message that says why. The program works in the folder it is started in;"
  "its desktop entry opens a folder handed over by a file manager.")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends from the libraries the binary links (dpkg-shlibdeps), and the Qt
# platform plugins, which it loads at start without linking them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS qt6-qpa-plugins)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS qt6-wayland)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The binary goes stripped; its debug information into
# quill-renamer-dbgsym_<version>_<arch>.ddeb.
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)

include(CPack)
