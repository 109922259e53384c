#include "ui/RangeValidator.h"

namespace vornix {

RangeValidator::RangeValidator(int maximum, QObject* parent) : QValidator(parent), m_maximum(maximum) {}

QValidator::State RangeValidator::validate(QString& input, int& /*pos*/) const {
    if (input.isEmpty()) return Intermediate;
    qint64 value = 0;
    for (const QChar c : input) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return Invalid;
        value = value * 10 + (c.unicode() - u'0');
        if (value > m_maximum) return Invalid;
    }
    return Acceptable;
}

}  // namespace vornix
