/*
 * Maps each setting to the object names of its widgets, and reads or fills them through that map.
 * Widgets are looked up afresh in the given view on each call, so no pointer is kept between
 * calls, and a missing one yields null or an absent value. The table also decides how a setting is
 * handled: a minutes field marks the wait time, a direction box a rotation that can be off.
 */
#include "ui/SettingFields.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QWidget>
#include <algorithm>
#include <array>

#include "ui/DisplayFormat.h"

namespace vornix {

namespace {

// In the rows of the table of settings.
constexpr std::array<SettingFields, 6> FIELDS{{
    {SettingId::PosRotation, "clockWiseBasicTextField", nullptr, "clockWiseButton"},
    {SettingId::NegRotation, "counterClockWiseBasicTextField", nullptr, "counterClockWiseButton"},
    {SettingId::CycleTimeout, "waitTimeHoursBasicTextField", "waitTimeMinutesBasicTextField",
     nullptr},
    {SettingId::MotorSpeed, "motorTorqueTextField", nullptr, nullptr},
    {SettingId::CurrentLimit, "motorProtectionTextField", nullptr, nullptr},
    {SettingId::IrDetection, "detectionThresholdTextField", nullptr, nullptr},
}};

// Runs at compile time. settingFields() indexes the table without searching, so a row out of place
// would hand out another setting's widgets; the assertion stops the build instead.
constexpr bool rowsFollowTheIds() {
    for (std::size_t i = 0; i < FIELDS.size(); ++i) {
        if (settingIndex(FIELDS[i].id) != i) return false;
    }
    return true;
}
static_assert(rowsFollowTheIds(), "settingFields(id) reads the row at the id's place");

QLineEdit* lineEdit(const QWidget& view, const char* name) {
    return name ? view.findChild<QLineEdit*>(QString::fromLatin1(name)) : nullptr;
}

}  // namespace

const SettingFields& settingFields(SettingId id) { return FIELDS[settingIndex(id)]; }

// Hours come before minutes. lineEdit() answers a null name with null, so a setting without a
// minutes field gives one entry at most.
std::vector<QLineEdit*> fieldsOf(const QWidget& view, SettingId id) {
    std::vector<QLineEdit*> fields;
    for (const char* name : {settingFields(id).field, settingFields(id).minutesField})
        if (QLineEdit* field = lineEdit(view, name)) fields.push_back(field);
    return fields;
}

QCheckBox* directionBoxOf(const QWidget& view, SettingId id) {
    const char* name = settingFields(id).directionBox;
    return name ? view.findChild<QCheckBox*>(QString::fromLatin1(name)) : nullptr;
}

std::optional<std::uint16_t> valueInFields(const QWidget& view, SettingId id) {
    const SettingFields& names = settingFields(id);
    QLineEdit* field = lineEdit(view, names.field);
    if (!field) return std::nullopt;
    if (names.minutesField) {
        QLineEdit* minutes = lineEdit(view, names.minutesField);
        if (!minutes) return std::nullopt;
        return waitTimeMinutes(field->text(), minutes->text());
    }
    if (names.directionBox) {
        QCheckBox* on = directionBoxOf(view, id);
        if (!on) return std::nullopt;
        // An unticked box means 0 whatever the number field holds, so its text is not read.
        if (!on->isChecked()) return std::uint16_t{0};
    }
    return fieldNumberOf(field->text());
}

bool isUnfilled(const QWidget& view, SettingId id) {
    if (const QCheckBox* on = directionBoxOf(view, id); on && !on->isChecked()) return false;
    // all_of is true for an empty list, so a view that lacks the fields needs the separate test to
    // give false.
    const std::vector<QLineEdit*> fields = fieldsOf(view, id);
    // A field the user emptied is modified: it saves 0, as typed.
    return !fields.empty() && std::all_of(fields.begin(), fields.end(), [](const QLineEdit* f) {
        return f->text().isEmpty() && !f->isModified();
    });
}

// setText() also clears a field's modified flag, which isUnfilled() reads: after this call only a
// new edit by the user marks the field as typed in.
void showInFields(const QWidget& view, const SettingWrite& write) {
    const SettingFields& names = settingFields(write.id);
    QLineEdit* field = lineEdit(view, names.field);
    if (names.minutesField) {
        const WaitTime wait = splitCycleTimeout(write.value);
        if (field) field->setText(readingText(wait.hours));
        if (QLineEdit* minutes = lineEdit(view, names.minutesField))
            minutes->setText(readingText(wait.minutes));
        return;
    }
    if (field) field->setText(readingText(write.value));
}

}  // namespace vornix
