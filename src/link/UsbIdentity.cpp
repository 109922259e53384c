#include "link/UsbIdentity.h"

#include <libudev.h>
#include <sys/stat.h>

#include <memory>

namespace vornix {

namespace {

struct UdevUnref {
    void operator()(udev* context) const { udev_unref(context); }
};
struct DeviceUnref {
    void operator()(udev_device* device) const { udev_device_unref(device); }
};

std::string attribute(udev_device* device, const char* name) {
    const char* value = udev_device_get_sysattr_value(device, name);
    return value != nullptr ? value : "";
}

}  // namespace

std::optional<UsbIdentity> usbIdentityOf(const std::string& portPath) {
    struct stat info {};
    // stat follows the by-id link to the node itself.
    if (::stat(portPath.c_str(), &info) != 0 || !S_ISCHR(info.st_mode)) return std::nullopt;
    const std::unique_ptr<udev, UdevUnref> context(udev_new());
    if (!context) return std::nullopt;
    const std::unique_ptr<udev_device, DeviceUnref> node(
        udev_device_new_from_devnum(context.get(), 'c', info.st_rdev));
    if (!node) return std::nullopt;
    // The parent is owned by the node's reference; it is not unreferenced on its own.
    udev_device* usb =
        udev_device_get_parent_with_subsystem_devtype(node.get(), "usb", "usb_device");
    if (usb == nullptr) return std::nullopt;
    UsbIdentity identity{attribute(usb, "idVendor"), attribute(usb, "idProduct"),
                         attribute(usb, "serial")};
    if (identity.vendorId.empty() && identity.productId.empty()) return std::nullopt;
    return identity;
}

}  // namespace vornix
