/*
 * Shows the guide in a text browser and writes a fitted size into the format of its pictures, once
 * after loading and again whenever the viewport is resized. Each fit starts from the picture's own
 * size, so pictures grow back when the window widens.
 */
#include "ui/HelpViewer.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QImage>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace vornix {

HelpViewer::HelpViewer(QWidget* window) : QDialog(window), m_browser(new QTextBrowser(this)) {
    setObjectName(QStringLiteral("helpViewer"));
    // The desktop adds the program's name to every title: it is not repeated here.
    setWindowTitle(QStringLiteral("Guide to this window"));
    resize(760, 620);
    m_browser->setObjectName(QStringLiteral("helpBrowser"));
    m_browser->setAccessibleName(QStringLiteral("Guide"));
    m_browser->setOpenExternalLinks(true);  // web addresses in the guide go to the browser
    m_browser->setSource(QUrl(QString::fromLatin1(GUIDE)), QTextDocument::MarkdownResource);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_browser);
    layout->addWidget(buttons);
    // Watches the viewport, not the dialog: a scroll bar that appears narrows the viewport while
    // the dialog keeps its size.
    m_browser->viewport()->installEventFilter(this);
    fitPictures();
}

bool HelpViewer::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_browser->viewport() && event->type() == QEvent::Resize) fitPictures();
    return QDialog::eventFilter(watched, event);
}

void HelpViewer::fitPictures() {
    QTextDocument* document = m_browser->document();
    // With a document margin of 4, a viewport 700 wide leaves 700 - 8 - 2 = 690.
    const double room = m_browser->viewport()->width() - 2 * document->documentMargin() - 2;
    if (room <= 0) return;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto part = block.begin(); !part.atEnd(); ++part) {
            const QTextFragment fragment = part.fragment();
            QTextImageFormat picture = fragment.charFormat().toImageFormat();
            if (!picture.isValid()) continue;
            const QVariant resource =
                m_browser->loadResource(QTextDocument::ImageResource, QUrl(picture.name()));
            // The resource may hold a decoded image or the file's bytes; the bytes are decoded
            // when the first reading gives no image.
            QImage image = resource.value<QImage>();
            if (image.isNull()) image.loadFromData(resource.toByteArray());
            if (image.isNull() || image.width() <= 0) continue;
            const double width = std::min(static_cast<double>(image.width()), room);
            // Leaves a fitted picture alone, since each format change lays the document out again.
            // A picture without a set width reads 0 and so gets its size.
            if (std::abs(picture.width() - width) < 0.5) continue;
            picture.setWidth(width);
            // Keeps the proportions: 1000 x 500 in a room of 690 becomes 690 x 345.
            picture.setHeight(width * image.height() / image.width());
            QTextCursor cursor(document);
            // Selects just the picture's fragment; a format change moves no text, so later
            // positions still hold.
            cursor.setPosition(fragment.position());
            cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
            cursor.setCharFormat(picture);
        }
    }
}

}  // namespace vornix
