#include "ui/AppDelegate.h"

#include <QLayout>
#include <QMainWindow>

#include "ui/MasterViewController.h"
#include "ui/SessionMenu.h"
#include "ui/WindowTools.h"

namespace vornix {

AppDelegate::AppDelegate() = default;
AppDelegate::~AppDelegate() {
    m_windowTools.reset();  // it refers to the controller
}

void AppDelegate::setMasterViewController(std::unique_ptr<MasterViewController> controller) {
    m_masterViewController = std::move(controller);
}

void AppDelegate::applicationDidFinishLaunching() {
    setMasterViewController(std::make_unique<MasterViewController>(QStringLiteral("MasterView")));
    QWidget* contentView = m_window->centralWidget();
    QWidget* view = m_masterViewController->view();
    // In the content view's layout the view fills the content area now and after every resize.
    contentView->layout()->addWidget(view);
    view->setGeometry(contentView->rect());
    m_masterViewController->attachToWindow(*m_window);
    m_windowTools = std::make_unique<WindowTools>(*m_masterViewController, *m_window);
    m_sessionMenu = std::make_unique<SessionMenu>(*m_window);
    if (m_openAtStart) m_masterViewController->pressOpenWhenShown();
}

// Quitting sends nothing to the device: the process simply ends.
void AppDelegate::applicationWillTerminate() {}

}  // namespace vornix
