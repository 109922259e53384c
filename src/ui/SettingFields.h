// Where each of the six settings lives in the settings panels: its number field (the hours for
// the wait time), the wait time's minutes field, and the box that turns a direction on. Helpers
// read and fill those fields by their object names, so the panel, the changed marks and Revert
// handle a setting in one place. Main thread only.
#pragma once

#include <QtGlobal>
#include <cstdint>
#include <optional>
#include <vector>

#include "device/SettingTable.h"
#include "ui/SettingsUpdate.h"

class QCheckBox;
class QLineEdit;
class QWidget;

namespace vornix {

struct SettingFields {
    SettingId id;
    const char* field;         // the number field; the hours for the wait time
    const char* minutesField;  // the wait time's minutes; null for the others
    const char* directionBox;  // the box that turns a direction on; null for the others
};

const SettingFields& settingFields(SettingId id);

// The setting's fields in `view` (both of the wait time), those that exist.
std::vector<QLineEdit*> fieldsOf(const QWidget& view, SettingId id);
QCheckBox* directionBoxOf(const QWidget& view, SettingId id);

// The value as an Update would write it now: a direction turned off is 0, the wait time is its
// hours and minutes. Absent when a field is missing.
std::optional<std::uint16_t> valueInFields(const QWidget& view, SettingId id);
// True when the setting's fields are all empty and none was edited since it was last filled:
// nothing was ever shown there (its read failed) and nothing typed, so an Update has no value of
// it to write. A direction turned off is a value (0) whatever its field holds.
bool isUnfilled(const QWidget& view, SettingId id);
// Shows the value in the setting's fields as a settings read does (the boxes stay as they are).
void showInFields(const QWidget& view, const SettingWrite& write);

}  // namespace vornix
