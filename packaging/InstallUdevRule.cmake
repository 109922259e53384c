# Installs the example udev rule for the device's serial port. Included by the window's CMake
# and may be included by any other part that installs programs; it installs the rule once.
include_guard(GLOBAL)
include(GNUInstallDirs)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/70-vornix.rules DESTINATION lib/udev/rules.d)
