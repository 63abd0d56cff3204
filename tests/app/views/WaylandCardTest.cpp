// The card where it is not a Qt window (Wayland): its presenter, the
// notification that stands in for it on GNOME, and clicks on a surface that
// only shows the card's pixels.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLayout>
#include <QTest>
#include <QToolButton>

#include "app/views/markup/MarkupWindow.h"
#include "app/views/NotificationCard.h"
#include "app/views/QuickCaptureView.h"
#include "platform/ReadyFuture.h"
#include "platform/linux/DesktopNotifications.h"
#include "support/ModelHarness.h"

namespace lumacap {
namespace {

using test::awaitTask;
using test::processEventsUntil;

class RecordingCard final : public CaptureCard {
 public:
  void show(QScreen* screen) override {
    screens.push_back(screen);
    shown_ = true;
  }
  void hide() override { shown_ = false; }
  bool shown() const override { return shown_; }

  std::vector<QScreen*> screens;

 private:
  bool shown_ = false;
};

class FakeNotifications final : public DesktopNotifications {
 public:
  QFuture<uint32_t> notify(const DesktopNotification& notification) override {
    sent.push_back(notification);
    open = notification.replaces ? notification.replaces : ++lastID;
    return readyFuture(open);
  }
  void close(uint32_t id) override {
    closedIDs.push_back(id);
    if (id == open) open = 0;
  }
  // The bus delivers a click after the answer that gave the notification
  // its id, as it came later: so here, behind the answer still queued.
  void invoke(const QString& key) {
    QMetaObject::invokeMethod(
        this, [this, id = open, key] { emit actionInvoked(id, key); }, Qt::QueuedConnection);
    QCoreApplication::sendPostedEvents();
  }

  std::vector<DesktopNotification> sent;
  std::vector<uint32_t> closedIDs;
  uint32_t open = 0;
  uint32_t lastID = 40;
};

std::vector<QString> keysOf(const DesktopNotification& notification) {
  std::vector<QString> keys;
  for (const auto& [key, label] : notification.actions) keys.push_back(key);
  return keys;
}

TEST(CardPresenterTest, TheCardFollowsTheModelsTimingAndNoQtCardIsMade) {
  test::ModelHarness harness;
  harness.dismissalDelay = std::chrono::milliseconds(50);
  RecordingCard* card = nullptr;
  harness.makeCard = [&card](AppModel&) {
    auto made = std::make_unique<RecordingCard>();
    card = made.get();
    return made;
  };
  AppModel& model = harness.start();
  awaitTask(model.capture(CaptureMode::display));
  ASSERT_TRUE(card);
  EXPECT_TRUE(card->shown());
  EXPECT_EQ(card->screens.back(), QGuiApplication::primaryScreen());
  EXPECT_EQ(harness.windows->quickWindow(), nullptr);

  // The pointer on the card keeps it.
  model.setQuickCaptureHovered(true);
  QTest::qWait(200);
  EXPECT_TRUE(card->shown());

  // A capture while the card is up takes it away and shows it for the new one.
  awaitTask(model.capture(CaptureMode::display));
  EXPECT_TRUE(card->shown());
  EXPECT_EQ(card->screens.size(), 2u);

  // Once the pointer is not on it, the delay runs out; Edit opens the preview.
  ASSERT_TRUE(processEventsUntil([&] { return !card->shown(); }));
  model.showPreview();
  EXPECT_TRUE(harness.windows->previewWindow()->isVisible());
}

class NotificationCardTest : public ::testing::Test {
 protected:
  NotificationCardTest() {
    harness.makeCard = [this](AppModel& model) {
      auto owned = std::make_unique<FakeNotifications>();
      notifications = owned.get();
      return std::make_unique<NotificationCard>(model, std::move(owned));
    };
  }
  AppModel& captured() {
    AppModel& model = harness.start();
    awaitTask(model.capture(CaptureMode::display));
    return model;
  }

  test::ModelHarness harness;
  FakeNotifications* notifications = nullptr;
};

// Possible secrets found once the notification is up replace it (same id):
// they come first, with a Redact action.
TEST_F(NotificationCardTest, SaysWhatTheCardSaysWithTheThumbnailAndTheCardsActions) {
  harness.fakeRecognizer->setLines(
      {{"export AWS_ACCESS_KEY_ID=AKIAIOSFODNN7EXAMPLE", 0.5f, QRect(20, 100, 440, 16), {}}});
  harness.fakeRecognizer->hold();
  AppModel& model = captured();
  ASSERT_EQ(notifications->sent.size(), 1u);
  const DesktopNotification& shown = notifications->sent.front();
  EXPECT_EQ(shown.summary, "Copied");
  EXPECT_EQ(shown.body, "Ready in your app · Ctrl+V to paste");
  EXPECT_EQ(shown.image.size(), QSize(3024, 1964));
  EXPECT_EQ(keysOf(shown), (std::vector<QString>{"edit", "save"}));
  EXPECT_EQ(shown.actions.front().second, "Edit");
  EXPECT_EQ(shown.timeout, std::chrono::seconds(7));

  const uint32_t id = notifications->open;
  harness.fakeRecognizer->release();
  ASSERT_TRUE(processEventsUntil([&] { return !model.naming(); }));
  const DesktopNotification& warned = notifications->sent.back();
  EXPECT_EQ(warned.replaces, id);
  EXPECT_EQ(warned.body, "1 possible secret · Redact\nReady in your app · Ctrl+V to paste");
  EXPECT_EQ(keysOf(warned), (std::vector<QString>{"edit", "save", "redact"}));
  notifications->invoke("redact");
  ASSERT_TRUE(harness.windows->markupWindow() && harness.windows->markupWindow()->isVisible());
}

TEST_F(NotificationCardTest, SaveReplacesItWithTheSavedNameAndEditOpensThePreview) {
  AppModel& model = captured();
  const uint32_t id = notifications->open;
  notifications->invoke("save");
  ASSERT_TRUE(processEventsUntil([&] { return model.savedID().has_value(); }));
  const DesktopNotification& saved = notifications->sent.back();
  EXPECT_EQ(saved.replaces, id);
  EXPECT_EQ(saved.summary, model.filename());
  EXPECT_EQ(keysOf(saved), std::vector<QString>{"edit"});

  notifications->invoke("edit");
  EXPECT_TRUE(harness.windows->previewWindow()->isVisible());
  EXPECT_EQ(notifications->closedIDs, std::vector<uint32_t>{id});
}

TEST_F(NotificationCardTest, ACaptureKeptOffTheClipboardSaysSo) {
  harness.pasteboard.answerImages(FakePasteboard::Answer::refused);
  captured();
  EXPECT_EQ(notifications->sent.back().summary, "Not copied");
  EXPECT_EQ(notifications->sent.back().body, "Not on the clipboard · Edit, then Copy Image");
}

TEST_F(NotificationCardTest, GoesWithTheCardsDismissalAndActionsOfAnOldOneDoNothing) {
  harness.dismissalDelay = std::chrono::milliseconds(50);
  AppModel& model = captured();
  const uint32_t id = notifications->open;
  ASSERT_TRUE(processEventsUntil([&] { return notifications->open == 0; }));
  EXPECT_EQ(notifications->closedIDs, std::vector<uint32_t>{id});
  emit notifications->actionInvoked(id, "edit");
  EXPECT_FALSE(harness.windows->previewWindow() && harness.windows->previewWindow()->isVisible());
  EXPECT_FALSE(model.image().isNull());
}

TEST(CardClicksTest, AClickOnTheCardsPixelsPressesTheButtonUnderIt) {
  test::ModelHarness harness;
  AppModel& model = harness.start();
  awaitTask(model.capture(CaptureMode::display));
  QuickCaptureView card(model, true);
  card.layout()->activate();

  EXPECT_FALSE(card.clickAt(QPoint(card.width() - 40, card.height() - 6)));  // nothing there
  ASSERT_TRUE(card.clickAt(card.saveButton()->geometry().center()));
  ASSERT_TRUE(processEventsUntil([&] { return model.savedID().has_value(); }));
  EXPECT_FALSE(card.clickAt(card.saveButton()->geometry().center()));  // "Saved" is disabled
  EXPECT_TRUE(card.clickAt(card.editButton()->geometry().center()));
  EXPECT_TRUE(harness.windows->previewWindow()->isVisible());
}

}  // namespace
}  // namespace lumacap
