# Installs the udev rule for the device's serial port where udev reads it. udev reads rules only
# from /usr/lib/udev/rules.d (the distribution's, and this project's package) and
# /etc/udev/rules.d (the administrator's), never from /usr/local/lib/udev/rules.d; so an install
# to /usr puts it in /usr/lib, any other prefix in /etc. Where /etc cannot be written (an install
# into the home folder without sudo) the rule goes to the prefix's share folder and the install
# says plainly how to put it in place. The choice is made when installing, as the prefix may be
# given to `cmake --install --prefix` only then. Included by every part that installs programs;
# it installs the rule once.
include_guard(GLOBAL)
install(CODE "set(VORNIX_UDEV_RULE \"${CMAKE_CURRENT_LIST_DIR}/70-vornix.rules\")")
install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/udev-rule-install.cmake)
