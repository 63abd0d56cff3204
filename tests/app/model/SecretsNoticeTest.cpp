// Possible secrets in the capture in hand: the notice in the preview and on
// the card, redaction through the mark-up window, the setting, Copy Text.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "app/model/MarkupModel.h"
#include "app/views/QuickCaptureView.h"
#include "app/views/ScreenshotPreview.h"
#include "app/views/Symbols.h"
#include "app/views/markup/MarkupWindow.h"
#include "support/ModelHarness.h"

namespace lumacap {
namespace {

using test::awaitTask;
using test::processEventsUntil;

// A terminal line with a made-up key pair, as Tesseract gives it: words and boxes.
RecognizedLine keyPairLine(int y) {
  return {
      "export AWS_ACCESS_KEY_ID=AKIAIOSFODNN7EXAMPLE",
      0.5f,
      QRect(20, y, 440, 16),
      {{"export", QRect(20, y, 60, 16)}, {"AWS_ACCESS_KEY_ID=AKIAIOSFODNN7EXAMPLE", QRect(90, y, 370, 16)}}};
}

QCoro::Task<> saveThenNote(AppModel& model, bool& saved) {
  co_await model.save();
  saved = true;
}

class SecretsNoticeTest : public ::testing::Test {
 protected:
  AppModel& capturedWith(std::vector<RecognizedLine> lines) {
    harness.fakeRecognizer->setLines(std::move(lines));
    AppModel& model = harness.model ? *harness.model : harness.start();
    awaitTask(model.capture(CaptureMode::display));
    EXPECT_TRUE(processEventsUntil([&] { return !model.naming(); }));
    return model;
  }

  ScreenshotPreview* preview() const {
    return qobject_cast<ScreenshotPreview*>(harness.windows->previewWindow());
  }
  QuickCaptureView* card() const { return harness.windows->quickWindow()->findChild<QuickCaptureView*>(); }

  test::ModelHarness harness;
};

TEST_F(SecretsNoticeTest, FoundSecretsAreOfferedForRedactionInThePreviewAndOnTheCard) {
  AppModel& model = capturedWith({keyPairLine(100), {"Build finished", 0.9f, QRect(20, 130, 200, 16)}});
  EXPECT_EQ(model.secretsNotice(), "1 possible secret · Redact");
  ASSERT_TRUE(card());
  EXPECT_EQ(card()->secretsNotice()->text(), "1 possible secret · Redact");
  // Under the paste hint, which stays whole (so would the longest one, after
  // staging), above the buttons, in orange that reads at 4.5:1 on the card.
  EXPECT_FALSE(card()->secretsNotice()->isHidden());
  EXPECT_EQ(card()->hint()->text(), model.pasteHint());
  const QString staged = "Staged · its terminal is in front · Ctrl+Shift+V to paste";
  EXPECT_EQ(QuickCaptureView::fitted(staged, card()->hint()->fontMetrics(), card()->hint()->width(), 2),
            staged);
  EXPECT_LT(card()->hint()->geometry().bottom(), card()->secretsNotice()->geometry().top());
  EXPECT_LT(card()->secretsNotice()->geometry().bottom(), card()->editButton()->geometry().top());
  const QColor orange = card()->secretsNotice()->palette().color(QPalette::ButtonText);
  EXPECT_GE(look::contrast(orange, card()->palette().color(QPalette::Window)), 4.5);

  model.showPreview();
  ScreenshotPreview* preview = this->preview();
  ASSERT_TRUE(preview);
  EXPECT_FALSE(preview->secretsNotice()->isHidden());
  EXPECT_TRUE(preview->footer()->isHidden());

  // Ctrl+Shift+X: the mark-up window with a redaction over the key and its
  // margin, not over "export".
  ASSERT_TRUE(QTest::qWaitForWindowActive(preview));
  QTest::keyClick(preview->messageField(), Qt::Key_X,
                  Qt::KeyboardModifiers(Qt::ControlModifier | Qt::ShiftModifier));
  MarkupWindow* markup = harness.windows->markupWindow();
  ASSERT_TRUE(markup && markup->isVisible());
  ASSERT_EQ(markup->model().items().size(), 1u);
  const MarkupItem& redaction = markup->model().items().front();
  EXPECT_EQ(redaction.kind, MarkupKind::redact);
  const QRectF box = spanned(redaction.from, redaction.to);
  EXPECT_LT(box.left(), 90 + 370 * 18.0 / 38);  // the key starts 18 characters into its word
  EXPECT_GT(box.left(), 80);
  EXPECT_GE(box.right(), 460);
  EXPECT_LE(box.top(), 100);
  EXPECT_GE(box.bottom(), 116);

  // Applied: the image in hand is redacted and the notice goes; reverting
  // (once the user agrees) brings both back, and the footer says so.
  markup->apply();
  ASSERT_TRUE(model.markedUp());
  EXPECT_EQ(model.image().pixelColor(300, 108).alpha(), 255);
  EXPECT_NE(model.image().pixelColor(300, 108), QColor(40, 90, 160));
  EXPECT_EQ(model.image().pixelColor(40, 108), QColor(40, 90, 160));
  EXPECT_TRUE(model.secretsNotice().isEmpty());
  EXPECT_TRUE(preview->secretsNotice()->isHidden());
  preview->revertAction()->trigger();
  for (QMessageBox* question : preview->findChildren<QMessageBox*>()) {
    for (QAbstractButton* button : question->buttons()) {
      if (button->text() == "Revert") button->click();
    }
  }
  EXPECT_EQ(model.secretsNotice(), "1 possible secret · Redact");
  EXPECT_FALSE(preview->secretsNotice()->isHidden());
  EXPECT_FALSE(preview->footer()->isHidden());
  EXPECT_EQ(preview->footer()->text(), "Original copied · what you redacted shows again");
}

// Redact on the card: after Done the card comes back and says what the
// clipboard holds.
TEST_F(SecretsNoticeTest, RedactFromTheCardSaysWhatTheClipboardHolds) {
  AppModel& model = capturedWith({keyPairLine(100)});
  ASSERT_TRUE(card());
  card()->secretsNotice()->click();
  MarkupWindow* markup = harness.windows->markupWindow();
  ASSERT_TRUE(markup && markup->isVisible());
  EXPECT_FALSE(harness.windows->quickWindow()->isVisible());
  markup->doneButton()->click();
  EXPECT_TRUE(harness.windows->quickWindow()->isVisible());
  EXPECT_EQ(model.pasteHint(), "Redacted copy on the clipboard · Ctrl+V to paste");
  EXPECT_FALSE(card()->hint()->isHidden());
  EXPECT_EQ(harness.pasteboard.image()->pixelColor(300, 108), QColor(0, 0, 0));
}

TEST_F(SecretsNoticeTest, TheSettingTurnsTheSearchOffAndNothingOutlivesTheCapture) {
  AppModel& model = capturedWith({keyPairLine(100)});
  ASSERT_FALSE(model.secrets().empty());
  model.discard();
  EXPECT_TRUE(model.secrets().empty());
  EXPECT_TRUE(model.recognizedText().isEmpty());

  EXPECT_TRUE(harness.settings->lookForSecrets());
  harness.settings->setLookForSecrets(false);
  EXPECT_FALSE(SettingsManager().lookForSecrets());  // stored
  awaitTask(model.capture(CaptureMode::display));
  ASSERT_TRUE(processEventsUntil([&] { return !model.naming(); }));
  EXPECT_TRUE(model.secretsNotice().isEmpty());
  model.redactSecrets();
  EXPECT_FALSE(harness.windows->markupWindow() && harness.windows->markupWindow()->isVisible());
}

// "Redact found secrets before copying": the clipboard, saving and the
// mark-up window wait for the search; then the redacted image is offered
// and saved, and the original can still be brought back.
TEST_F(SecretsNoticeTest, RedactingBeforeCopyingHoldsTheClipboardUntilTheSearchEnds) {
  harness.fakeRecognizer->setLines({keyPairLine(100)});
  AppModel& model = harness.start();
  harness.settings->setRedactSecretsBeforeCopying(true);
  harness.fakeRecognizer->hold();
  awaitTask(model.capture(CaptureMode::display));
  EXPECT_FALSE(harness.pasteboard.image().has_value());
  EXPECT_EQ(model.pasteHint(), "Looking for secrets before copying…");
  model.copyImage();
  model.openMarkup();
  EXPECT_FALSE(harness.pasteboard.image().has_value());
  bool saved = false;
  saveThenNote(model, saved);
  test::processEventsFor(std::chrono::milliseconds(50));
  EXPECT_FALSE(saved);
  EXPECT_FALSE(harness.windows->markupWindow() && harness.windows->markupWindow()->isVisible());

  harness.fakeRecognizer->release();
  ASSERT_TRUE(processEventsUntil([&] { return saved; }));
  ASSERT_TRUE(harness.pasteboard.image().has_value());
  const QImage copied = *harness.pasteboard.image();
  EXPECT_EQ(copied.pixelColor(300, 108), QColor(0, 0, 0));
  EXPECT_EQ(copied.pixelColor(40, 108), QColor(40, 90, 160));
  EXPECT_EQ(model.pasteHint().left(28), "1 possible secret redacted ·");
  const QImage file(
      QString::fromStdString((harness.dataRoot() / "Captures" / model.filename().toStdString()).string()));
  EXPECT_EQ(file.convertToFormat(QImage::Format_RGB32).pixelColor(300, 108), QColor(0, 0, 0));
  // The mark-up window asked for meanwhile opens now, on the redacted image.
  ASSERT_TRUE(harness.windows->markupWindow() && harness.windows->markupWindow()->isVisible());
  EXPECT_EQ(harness.windows->markupWindow()->image().pixelColor(300, 108), QColor(0, 0, 0));

  model.revertToOriginal();
  EXPECT_EQ(harness.pasteboard.image()->pixelColor(300, 108), QColor(40, 90, 160));

  // A new capture takes the clipboard from the one before at once, with
  // nothing pasteable; without secrets it gets the capture as it is, once searched.
  harness.fakeRecognizer->setLines({});
  harness.fakeRecognizer->hold();
  awaitTask(model.capture(CaptureMode::display));
  EXPECT_FALSE(harness.pasteboard.image().has_value());
  EXPECT_EQ(QuickCaptureView::title(model), "Checking for secrets…");
  harness.fakeRecognizer->release();
  ASSERT_TRUE(processEventsUntil([&] { return !model.naming(); }));
  EXPECT_FALSE(model.markedUp());
  EXPECT_EQ(harness.pasteboard.image()->pixelColor(300, 108), QColor(40, 90, 160));
}

// The search ends with the parts of lines that can hold a secret, before the
// whole text is read: a held clipboard gets its redacted image then; what
// only the whole reading finds is added to the notice afterwards, once.
TEST_F(SecretsNoticeTest, TheSearchEndsWithTheCandidatesAndTheWholeReadingAddsToIt) {
  const RecognizedLine done{"Build finished", 0.9f, QRect(20, 170, 200, 16)};
  harness.fakeRecognizer->setLines({keyPairLine(100), keyPairLine(140), done});
  harness.fakeRecognizer->setCandidateLines({keyPairLine(100)});
  AppModel& model = harness.start();
  for (const bool redactBeforeCopying : {true, false}) {
    harness.settings->setRedactSecretsBeforeCopying(redactBeforeCopying);
    harness.fakeRecognizer->hold();  // the whole reading waits
    awaitTask(model.capture(CaptureMode::display));
    ASSERT_TRUE(processEventsUntil([&] {
      return harness.pasteboard.image() && (!model.secretsNotice().isEmpty() || model.markedUp());
    }));
    EXPECT_TRUE(model.naming());
    EXPECT_TRUE(model.recognizedText().isEmpty());
    EXPECT_EQ(harness.pasteboard.image()->pixelColor(300, 108),
              redactBeforeCopying ? QColor(0, 0, 0) : QColor(40, 90, 160));
    EXPECT_EQ(model.secretsNotice(), redactBeforeCopying ? "" : "1 possible secret · Redact");
    harness.fakeRecognizer->release();
    ASSERT_TRUE(processEventsUntil([&] { return !model.naming(); }));
    EXPECT_EQ(model.secretsNotice(),
              redactBeforeCopying ? "1 possible secret · Redact" : "2 possible secrets · Redact");
    EXPECT_EQ(harness.pasteboard.image()->pixelColor(300, 148), QColor(40, 90, 160));
    EXPECT_TRUE(model.recognizedText().contains("Build finished"));
  }
  model.showPreview();  // an error hides the notice
  model.presentError(QStringLiteral("No space left on device"));
  EXPECT_TRUE(preview()->secretsNotice()->isHidden());
  EXPECT_FALSE(preview()->footer()->isHidden());
}

// Copy Text copies the text as the image shows it: with a possible secret
// showing, only once the user says so; after a mark-up, what it redacted
// reads "[redacted]" and what it cropped away is left out.
TEST_F(SecretsNoticeTest, CopyTextCopiesWhatTheImageShowsAndAsksWhileASecretShows) {
  AppModel& model = capturedWith({{"Build failed", 0.9f, QRect(0, 0, 100, 16)},
                                  {"unsure words", 0.2f, QRect(0, 20, 100, 16)},
                                  {"  ", 0.9f, QRect(0, 40, 100, 16)},
                                  keyPairLine(100)});
  model.showPreview();
  QAction* copyText = nullptr;
  for (QAction* action : preview()->moreMenu()->actions()) {
    if (action->text() == "Copy Text") copyText = action;
  }
  ASSERT_TRUE(copyText);
  ASSERT_TRUE(copyText->isEnabled());
  const auto question = [&]() -> QMessageBox* {
    for (QMessageBox* box : preview()->findChildren<QMessageBox*>()) {
      if (box->isVisible()) return box;
    }
    return nullptr;
  };
  copyText->trigger();
  QMessageBox* asked = question();
  ASSERT_TRUE(asked);
  EXPECT_EQ(asked->text(), "The text holds a possible secret that is not redacted.");
  EXPECT_FALSE(harness.pasteboard.text());
  for (QAbstractButton* button : asked->buttons()) {
    if (button->text() == "Copy Anyway") button->click();
  }
  EXPECT_EQ(harness.pasteboard.text(),
            "Build failed\nunsure words\nexport AWS_ACCESS_KEY_ID=AKIAIOSFODNN7EXAMPLE");

  // Redacted, and cropped to leave out the first line.
  model.redactSecrets();
  MarkupWindow* markup = harness.windows->markupWindow();
  ASSERT_TRUE(markup && markup->isVisible());
  markup->model().add({MarkupKind::crop, {0, 18}, {500, 130}, Qt::red, 1, {}, {}});
  markup->apply();
  EXPECT_TRUE(model.secretsNotice().isEmpty());
  // A second mark-up on the cropped image redacts "unsure".
  model.openMarkup({Rect{0, 2, 50, 16}});
  harness.windows->markupWindow()->apply();
  copyText->trigger();
  EXPECT_FALSE(question());
  // (The redaction's margin blacks out the end of the name too.)
  EXPECT_EQ(harness.pasteboard.text(), "[redacted] words\nexport AWS_ACCESS_KE[redacted]");
  EXPECT_EQ(model.status(), "Text copied · redacted parts read [redacted]");
  model.discard();
  EXPECT_FALSE(copyText->isEnabled());
}

}  // namespace
}  // namespace lumacap
