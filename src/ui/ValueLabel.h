// A label showing a value the window keeps up to date: the connection status, the firmware
// revision, the battery, a reading, a search result, the last action. Screen readers hear its
// caption (the accessible name of the interface file) together with the value ("Status:
// Connected"), told again at every change. With eliding on, a text wider than the label is cut
// with "…" and the whole text becomes its tooltip. Main thread; owned by its parent.
#pragma once

#include <QLabel>
#include <QString>

namespace vornix {

class ValueLabel : public QLabel {
    Q_OBJECT
public:
    explicit ValueLabel(QWidget* parent = nullptr);

    // Hides QLabel::setText: the interface files declare these labels as ValueLabel, so every
    // change made through them passes here.
    void setText(const QString& text);
    // The whole text, whatever is shown (also after a change made through a plain QLabel
    // pointer, which only misses the change's announcement).
    QString fullText() const { return m_eliding ? m_fullText : QLabel::text(); }
    // What a screen reader reads as the label's name: "caption: value" (the value alone when
    // there is no caption; the caption alone while the value is empty).
    QString spokenName() const;

    void setEliding(bool on);
    bool isEliding() const { return m_eliding; }
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void showFitted();

    QString m_fullText;
    bool m_toolTipIsOurs = false;  // the tooltip holds the whole of a cut text
    bool m_eliding = false;
};

}  // namespace vornix
