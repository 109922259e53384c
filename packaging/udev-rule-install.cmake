# Run by `cmake --install` (and by CPack): puts VORNIX_UDEV_RULE where udev reads it for the
# prefix being installed to. See InstallUdevRule.cmake for the reasons.
get_filename_component(rule_name "${VORNIX_UDEV_RULE}" NAME)
set(destdir "$ENV{DESTDIR}")

if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(rules_dir "/usr/lib/udev/rules.d")
else()
  set(rules_dir "/etc/udev/rules.d")
  # Without DESTDIR the rule goes to the live /etc; find out whether this install may write there.
  if(destdir STREQUAL "")
    set(probe "${rules_dir}")
    while(NOT EXISTS "${probe}")
      get_filename_component(probe "${probe}" DIRECTORY)
    endwhile()
    execute_process(COMMAND test -w "${probe}" RESULT_VARIABLE not_writable)
    if(not_writable)
      set(rules_dir "${CMAKE_INSTALL_PREFIX}/share/vornixconftool")
      file(INSTALL "${VORNIX_UDEV_RULE}" DESTINATION "${rules_dir}")
      message(NOTICE
        "udev rule: /etc/udev/rules.d is not writable for this install, so the rule was put in "
        "${rules_dir}/${rule_name}, where udev does not read it. To let your user open the "
        "device's port, run:\n"
        "  sudo cp ${rules_dir}/${rule_name} /etc/udev/rules.d/\n"
        "  sudo udevadm control --reload && sudo udevadm trigger --subsystem-match=tty --action=add")
      return()
    endif()
  endif()
endif()

file(INSTALL "${VORNIX_UDEV_RULE}" DESTINATION "${rules_dir}")
if(destdir STREQUAL "")
  message(NOTICE
    "udev rule: installed as ${rules_dir}/${rule_name}. To apply it to a device already plugged "
    "in, run:\n"
    "  sudo udevadm control --reload && sudo udevadm trigger --subsystem-match=tty --action=add")
endif()
