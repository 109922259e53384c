/*
 * Builds the guide's dialog, a text browser above a Close button, and loads the page once in the
 * constructor.
 */
#include "ui/HelpViewer.h"

#include <QDialogButtonBox>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace vornix {

HelpViewer::HelpViewer(QWidget* window) : QDialog(window), m_browser(new QTextBrowser(this)) {
    setObjectName(QStringLiteral("helpViewer"));
    setWindowTitle(QStringLiteral("Vornix Configuration Tool: guide"));
    resize(760, 620);
    m_browser->setObjectName(QStringLiteral("helpBrowser"));
    m_browser->setAccessibleName(QStringLiteral("Guide"));
    m_browser->setOpenExternalLinks(true);  // web addresses in the guide go to the browser
    // The type is stated, so the page is read as Markdown without relying on its file name.
    m_browser->setSource(QUrl(QString::fromLatin1(GUIDE)), QTextDocument::MarkdownResource);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // Close has the reject role, so its click arrives as rejected.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_browser);
    layout->addWidget(buttons);
}

}  // namespace vornix
