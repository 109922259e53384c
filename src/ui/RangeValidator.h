// Keeps a number field to plain digits within 0..maximum while the user types, so a value the
// device would store as its low 16 bits never comes from the keyboard by surprise, and says why
// it refused a keystroke. Main thread; owned by the field it is set on (Qt parent).
#pragma once

#include <QValidator>
#include <optional>

namespace vornix {

class RangeValidator : public QValidator {
    Q_OBJECT
public:
    enum class Rejection { NotADigit, AboveMaximum };

    RangeValidator(int maximum, QObject* parent);

    // Empty is Acceptable (saves 0), digits within range are Acceptable, anything else Invalid.
    State validate(QString& input, int& pos) const override;
    int maximum() const { return m_maximum; }
    // Why the last text was refused, once (absent when nothing was refused since the last call).
    std::optional<Rejection> takeRejection() const;

    // Why a keystroke in `fieldName` was refused: "Motor speed: digits only (0 to 65535)".
    // Without a rejection the field was full: "Motor speed: at most 5 digits".
    static QString rejectionText(const QString& fieldName, std::optional<Rejection> rejection,
                                 int maximum, int maxLength);

private:
    int m_maximum;
    mutable std::optional<Rejection> m_lastRejection;  // validate() is const in QValidator
};

}  // namespace vornix
