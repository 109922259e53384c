// Keeps a number field to plain digits within 0..maximum while the user types, so a value the
// device would store as its low 16 bits never comes from the keyboard by surprise.
// Main thread; owned by the field it is set on (Qt parent).
#pragma once

#include <QValidator>

namespace vornix {

class RangeValidator : public QValidator {
    Q_OBJECT
public:
    RangeValidator(int maximum, QObject* parent);

    // Empty is Intermediate (saves 0), digits within range are Acceptable, anything else Invalid.
    State validate(QString& input, int& pos) const override;
    int maximum() const { return m_maximum; }

private:
    int m_maximum;
};

}  // namespace vornix
