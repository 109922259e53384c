// The chart, the device log and the files in the whole window against the device stand-in.
#include "WindowHarness.h"

#include "ui/DeviceLogPane.h"

#include <QAction>
#include <QMenu>

namespace vornix::test {
namespace {

TEST(WindowDeviceLog, ViewMenuOpensThePaneAndItShowsARequestWithItsReply) {
    WindowHarness h;
    auto* pane = h.find<DeviceLogPane>("deviceLogPane");
    ASSERT_NE(pane, nullptr);
    EXPECT_FALSE(pane->isVisible());
    auto* viewMenu = h.find<QMenu>("viewMenu");
    ASSERT_NE(viewMenu, nullptr);
    ASSERT_EQ(viewMenu->actions().size(), 1);
    QAction* toggle = viewMenu->actions()[0];
    EXPECT_EQ(toggle->text(), "&Device log");
    const int heightBefore = h.window().height();
    toggle->trigger();
    EXPECT_TRUE(pane->isVisible());
    EXPECT_GT(h.window().height(), heightBefore) << "the window makes room for the pane";

    h.device().setSettings({250, 40, 3, 2, 80, 90});
    ASSERT_TRUE(h.connect());
    h.pumpUntil([&] { return h.text("clockWiseBasicTextField") == "3"; });
    pane->clear();
    ASSERT_TRUE(h.enabled("refreshBasicButton"));
    ASSERT_TRUE(h.find("refreshBasicButton")->isVisible());
    h.click("refreshBasicButton");
    // The settings read: "G" LF CR out, six replies in; the pane has them as the Logger wrote them.
    const auto hasLine = [&](const QString& part) {
        const QStringList lines = pane->shownLines();
        return std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return l.contains(part); });
    };
    EXPECT_TRUE(h.pumpUntil([&] { return hasLine(" => : 470a0d") && hasLine(" <= RESPONSE : r,3\\n\\r"); }))
        << pane->shownLines().join('\n').toStdString();

    toggle->trigger();
    EXPECT_FALSE(pane->isVisible());
}

}  // namespace
}  // namespace vornix::test
