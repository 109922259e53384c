/*
 * Accepts text that reads as a whole number from 0 to a maximum; a refusal leaves its reason
 * behind, which takeRejection hands over once and rejectionText words for the user.
 */
#include "ui/RangeValidator.h"

namespace vornix {

RangeValidator::RangeValidator(int maximum, QObject* parent)
    : QValidator(parent), m_maximum(maximum) {}

QValidator::State RangeValidator::validate(QString& input, int& /*pos*/) const {
    qint64 value = 0;
    for (const QChar c : input) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            m_lastRejection = Rejection::NotADigit;
            return Invalid;
        }
        value = value * 10 + (c.unicode() - u'0');
        // Checked after each digit, so a long input cannot overflow value: with a maximum of 250,
        // "2519" stops at 251.
        if (value > m_maximum) {
            m_lastRejection = Rejection::AboveMaximum;
            return Invalid;
        }
    }
    // Empty text gets here too, and leading zeros do not count towards the maximum.
    return Acceptable;
}

std::optional<RangeValidator::Rejection> RangeValidator::takeRejection() const {
    return std::exchange(m_lastRejection, std::nullopt);
}

QString RangeValidator::rejectionText(const QString& fieldName, std::optional<Rejection> rejection,
                                      int maximum, int maxLength) {
    // With no reason given, the length limit is named instead.
    if (!rejection) return QStringLiteral("%1: at most %2 digits").arg(fieldName).arg(maxLength);
    if (*rejection == Rejection::NotADigit)
        return QStringLiteral("%1: digits only (0 to %2)").arg(fieldName).arg(maximum);
    return QStringLiteral("%1: at most %2").arg(fieldName).arg(maximum);
}

}  // namespace vornix
