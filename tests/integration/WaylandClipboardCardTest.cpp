// The clipboard and the card of the real application on each headless Wayland
// desktop: what another client pastes after a capture, the card (or GNOME's
// notification) without the focus leaving the user's window, and the preview
// opened from the card.
#include <gtest/gtest.h>

#include <QImage>
#include <QLayout>
#include <QToolButton>
#include <algorithm>
#include <cstdlib>
#include <thread>

#include "app/views/QuickCaptureView.h"
#include "platform/linux/TesseractRecognizer.h"
#include "platform/wayland/OverlayLayer.h"
#include "support/ModelHarness.h"
#include "support/Subprocess.h"
#include "support/WaylandTest.h"

namespace lumacap {
namespace {

using namespace std::chrono_literals;
using test::Compositor;
using test::DesktopWindow;
using test::onWayland;
using test::waitUntil;

constexpr int outputWidth = 1280;
constexpr int outputHeight = 800;
constexpr int cardMargin = 20;

// Where a card lies at the bottom-right of each output, in layout coordinates.
std::vector<QRect> cardAreas() {
  const QSize card(304, 104);
  std::vector<QRect> areas;
  for (int right : {outputWidth, 2 * outputWidth}) {
    areas.emplace_back(QPoint(right - cardMargin - card.width(), outputHeight - cardMargin - card.height()),
                       card);
  }
  return areas;
}

// Where the card's Edit button is, in the card: read from the card itself.
QPoint editButtonInCard() {
  test::ModelHarness harness;
  QuickCaptureView card(harness.start(), true);
  card.layout()->activate();
  return card.editButton()->geometry().center();
}

QPoint pinButtonInCard() {
  test::ModelHarness harness;
  QuickCaptureView card(harness.start(), true);
  card.layout()->activate();
  return card.pinButton()->geometry().center();
}

std::optional<DesktopWindow> focusedWindow(test::WaylandDesktop& desktop) {
  for (const DesktopWindow& window : desktop.windows()) {
    if (window.focused) return window;
  }
  return std::nullopt;
}

// The share of pixels that differ between two images of the same size.
double changedShare(const QImage& before, const QImage& after) {
  if (before.size() != after.size() || before.isNull()) return 1;
  const QImage a = before.convertToFormat(QImage::Format_RGB32);
  const QImage b = after.convertToFormat(QImage::Format_RGB32);
  int changed = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) changed += a.pixel(x, y) != b.pixel(x, y);
  }
  return static_cast<double>(changed) / (a.width() * a.height());
}

// The text on the screen in `area`, read at three times the size, each pixel black where its grey
// stands out from the background's (`background`, or when negative the area's bottom-right pixel's).
std::string textShown(test::WaylandDesktop& desktop, QRect area, int background) {
  QImage shown = desktop.reference(area).convertToFormat(QImage::Format_RGB32);
  if (background < 0) background = qGray(shown.pixel(shown.width() - 1, shown.height() - 1));
  for (int y = 0; y < shown.height(); ++y) {
    for (int x = 0; x < shown.width(); ++x)
      shown.setPixel(
          x, y, std::abs(qGray(shown.pixel(x, y)) - background) > 55 ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
  }
  std::string read;
  for (const RecognizedLine& line : TesseractRecognizer::shared()->recognize(
           shown.scaled(shown.size() * 3, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)))
    read += line.text + "\n";
  return read;
}

bool contains(const std::vector<std::string>& texts, const std::string& wanted) {
  return std::any_of(texts.begin(), texts.end(),
                     [&](const std::string& text) { return text.find(wanted) != std::string::npos; });
}

// Lumacap running in the desktop's session, with the user working in an
// ordinary window on the right output.
class WaylandClipboardCardTest : public test::WaylandTest {
 protected:
  void SetUp() override {
    test::WaylandTest::SetUp();
    if (IsSkipped()) return;
    LUMACAP_SKIP_WITHOUT_SCREENSHOTS();  // every test here captures
    // The user's window: the harness's probe, a full-screen window on each output.
    editor = startProbe();  // focused
    ASSERT_FALSE(HasFailure());
    application = desktop().spawn({test::lumacapBinary()}, onWayland);
    started = std::chrono::steady_clock::now();
    ASSERT_TRUE(waitUntil([&] { return lumacapOwnsItsBusName(); }, 20s)) << "Lumacap did not start:\n"
                                                                         << desktop().output(*application);
    // The name is claimed before the tray and the services are up: a request
    // that came now could be lost.
    std::this_thread::sleep_for(2s);
    desktop().move(outputWidth + 300, 300);
    // (and GNOME's is closed, the user's window given the focus back by a click)
    if (GetParam() == Compositor::gnome) {
      closeNoTrayNotice(*application);
      desktop().click(outputWidth + 300, 300);
    }
  }

  void TearDown() override {
    application.reset();
    editor.reset();
  }

  void startAction(const std::string& action) {
    desktop().run({"env", "QT_QPA_PLATFORM=wayland", test::lumacapBinary(), "--action=" + action});
  }

  // The PNG another client pastes once it differs from `before`.
  QImage pastedImage(const QByteArray& before = {}) {
    QByteArray png;
    waitUntil(
        [&] {
          png = desktop().clipboard("image/png");
          return !png.isEmpty() && png != before;
        },
        10s);
    return QImage::fromData(png, "PNG");
  }

  bool isUsers(const DesktopWindow& window) const { return window.pid == editor->pid() || isProbe(window); }
  bool userHasFocus() {
    const auto focused = focusedWindow(desktop());
    return focused && isUsers(*focused);
  }

  bool hasDataControl() const { return GetParam() != Compositor::gnome; }

  // Where the card comes up after `action`. It goes to the capture's output;
  // which one that is depends on where the desktop lets Lumacap see the
  // pointer, so either corner counts.
  std::optional<QRect> cardShownBy(const std::string& action) {
    std::vector<QImage> bare;
    for (const QRect& area : cardAreas()) bare.push_back(desktop().reference(area));
    startAction(action);
    std::optional<QRect> cardArea;
    waitUntil([&] {
      for (size_t index = 0; index < bare.size(); ++index) {
        if (changedShare(bare[index], desktop().reference(cardAreas()[index])) > 0.5)
          cardArea = cardAreas()[index];
      }
      return cardArea.has_value();
    });
    return cardArea;
  }

  std::unique_ptr<test::BackgroundProcess> editor;
  std::unique_ptr<test::BackgroundProcess> application;
  std::chrono::steady_clock::time_point started;
};

TEST_P(WaylandClipboardCardTest, ARegionCaptureIsOnTheClipboard) {
  const std::vector<int> shades = outputShades();
  startAction("capture-region");
  ASSERT_TRUE(waitUntil([&] { return regionOverlays(shades).size() == 2; }))
      << "the region overlay did not open";
  // sway lists the overlay before it takes pointer input; a person's drag
  // starts a moment after it appears.
  std::this_thread::sleep_for(500ms);
  desktop().drag(QPoint(outputWidth + 100, 100), QPoint(outputWidth + 500, 400));

  // Data-control or, on GNOME, the overlay's claim from its release handler.
  const QImage pasted = pastedImage();
  EXPECT_EQ(pasted.size(), QSize(400, 300)) << desktop().output(*application);
  if (GetParam() == Compositor::gnome) {
    ASSERT_TRUE(waitUntil([&] { return contains(desktop().notifications(), "Copied"); }));
  }
}

TEST_P(WaylandClipboardCardTest, ADisplayCaptureFromACommandIsCopiedOrSaysItIsNotAndFromTheShortcutIsCopied) {
  const QByteArray before = desktop().clipboard("image/png");
  startAction("capture-display");
  if (hasDataControl()) {
    EXPECT_EQ(pastedImage(before).size(), QSize(outputWidth, outputHeight));
  } else {
    // No input event and no focus: GNOME keeps the offer off the clipboard,
    // and the notification says so and what to do.
    ASSERT_TRUE(waitUntil([&] { return contains(desktop().notifications(), "Not copied"); }));
    EXPECT_TRUE(contains(desktop().notifications(), "Not on the clipboard · Edit, then Copy Image"));
    EXPECT_EQ(desktop().clipboard("image/png"), before);
  }
  // The desktop's shortcut starts the command with an activation token, as a launcher clicked would
  // (the user's window earns one from a click here): the capture is copied, and the focus is back in
  // the user's window, and stays there past the moment Lumacap, without a tray, would speak up.
  const QByteArray first = desktop().clipboard("image/png");
  // (A click the desktop gave no token, or that reached no window, is made again: the harness's
  // click stands for the user's, and what is tested is the capture the token comes with.)
  const size_t said = desktop().output(*editor).size();
  std::string token;
  for (int click = 0; click < 3 && token.empty(); ++click) {
    const size_t before = desktop().output(*editor).size();
    desktop().click(outputWidth + 10, outputHeight - 10);
    waitUntil(
        [&] {
          const std::string output = desktop().output(*editor).substr(before);
          const size_t at = output.find("token ");
          if (at != std::string::npos) token = output.substr(at + 6, output.find('\n', at) - at - 6);
          return !token.empty() || output.find("no token") != std::string::npos;
        },
        5s);
  }
  ASSERT_FALSE(token.empty()) << "no activation token for three clicks; the editor said:\n"
                              << desktop().output(*editor).substr(said);
  desktop().run({"env", "QT_QPA_PLATFORM=wayland", "XDG_ACTIVATION_TOKEN=" + token, test::lumacapBinary(),
                 "--action=capture-display"});
  EXPECT_EQ(pastedImage(first).size(), QSize(outputWidth, outputHeight)) << desktop().output(*application);
  EXPECT_TRUE(waitUntil([&] { return userHasFocus(); })) << windowsListed();
  std::this_thread::sleep_until(started + 7s);
  EXPECT_TRUE(userHasFocus()) << windowsListed();
  // The desktop outlived Lumacap's start and captures, and still answers (GNOME Shell 48 crashed
  // when a client asked its keyboard-less seat for a keyboard).
  EXPECT_NO_THROW(desktop().windows());
}

TEST_P(WaylandClipboardCardTest,
       TheCardAppearsWithoutTakingTheFocusAndItsEditOpensThePreviewThenMarkUpWhole) {
  if (GetParam() == Compositor::gnome) {
    const size_t shownBefore = desktop().notifications().size();
    const std::string focusedBefore = windowsListed();
    startAction("capture-display");
    ASSERT_TRUE(waitUntil([&] { return desktop().notifications().size() > shownBefore; }));
    EXPECT_TRUE(userHasFocus()) << "before: " << focusedBefore << "\nafter: " << windowsListed();
    return;  // Edit is the notification's action there: clicking GNOME's banner is not scripted
  }
  const std::optional<QRect> cardArea = cardShownBy("capture-display");
  ASSERT_TRUE(cardArea) << "no card at the bottom-right of an output:\n" << desktop().output(*application);
  EXPECT_TRUE(userHasFocus());

  const QPoint edit = cardArea->topLeft() + editButtonInCard();
  desktop().click(edit.x(), edit.y());
  // The preview, and the mark-up window it opens, float wholly on one output with the focus (sway
  // marks a window that asks to come forward over the user's full-screen one urgent instead).
  const bool focused = GetParam() != Compositor::sway;
  const auto expectShownWhole = [&](const std::string& titleEnd, const std::string& what) {
    std::string listed;
    std::optional<DesktopWindow> shown;
    EXPECT_TRUE(waitUntil([&] {
      listed.clear();
      for (const DesktopWindow& window : desktop().windows()) {
        listed += window.title + (window.focused ? " (focused) " : " ");
        if ((window.focused || !focused) && window.title.ends_with(titleEnd)) shown = window;
      }
      return shown.has_value();
    })) << what
        << " did not open with the focus: " << listed;
    if (!shown || GetParam() == Compositor::labwc) return;  // (labwc tells no window's place)
    const QRect frame = shown->geometry;
    EXPECT_TRUE(QRect(0, 0, 1280, 800).contains(frame) || QRect(1280, 0, 1280, 800).contains(frame))
        << what << " at " << frame.x() << "," << frame.y() << " " << frame.width() << "×" << frame.height();
    EXPECT_TRUE(shown->floating) << what << " is tiled";
  };
  expectShownWhole(".png — Lumacap", "the preview");
  if (!focused) return;  // its key would reach the user's window
  desktop().key("ctrl+m");
  expectShownWhole("Mark up — Lumacap", "the mark-up window");
}

// A display capture pinned from the card covers its output at zoom 1, above
// the user's full-screen window: the hairline it draws round itself darkens
// the output's edge. Clicked, it takes the keys, and Escape closes it.
TEST_P(WaylandClipboardCardTest, APinFromTheCardStaysAboveAFullScreenWindowAndEscapeClosesIt) {
  if (GetParam() == Compositor::gnome || !overlayLayerBuiltIn())
    GTEST_SKIP() << "a pin stays above other windows where the desktop has layer-shell and Lumacap is "
                    "built with LayerShellQt (Qt 6.5 or later)";
  const std::optional<QRect> cardArea = cardShownBy("capture-display");
  ASSERT_TRUE(cardArea) << "no card:\n" << desktop().output(*application);
  const auto edge = [&](int output) {
    return desktop().reference(QRect(output * outputWidth, outputHeight / 2, 1, 1)).pixelColor(0, 0);
  };
  const QColor bare = edge(0);
  ASSERT_EQ(edge(1), bare) << "the two outputs' edges differ before the pin";
  const QPoint pin = cardArea->topLeft() + pinButtonInCard();
  desktop().click(pin.x(), pin.y());
  int pinned = -1;
  ASSERT_TRUE(waitUntil([&] {
    for (int output : {0, 1})
      if (edge(output).value() < bare.value() - 20) pinned = output;
    return pinned >= 0;
  })) << "no pin above the full-screen window:\n"
      << desktop().output(*application);
  const QPoint inside(pinned * outputWidth + outputWidth / 2, outputHeight / 2);
  desktop().click(inside.x(), inside.y());
  desktop().key("Escape");
  EXPECT_TRUE(waitUntil([&] { return edge(pinned) == bare; })) << "Escape left the pin up";
}

// A made-up key pair in a real terminal: the card already up (on GNOME the
// notification, replaced) warns of the secrets once the search has ended.
TEST_P(WaylandClipboardCardTest, TheCardOnScreenWarnsOfSecretsOnceTheSearchEnds) {
  const std::string keys =
      "printf 'aws_access_key_id = AKIAQ7RZ4MXW2KJ5N3TB\\naws_secret_access_key = "
      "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\\n'; sleep 3600";
  // (foot divides by the headless KWin's unknown output size and crashes
  // there; on GNOME it comes in front of the user's full-screen window only
  // as a full-screen one itself; sway 1.10 never shows one that asks for full
  // screen beside another, so there the user's windows close first and the
  // terminal, the only window, tiles its whole output at once)
  // (on labwc too, whose full-screen windows stay above a new one; it opens a window on the
  // pointer's output, and a capture from a command takes the first there)
  const bool wlroots = GetParam() == Compositor::sway || GetParam() == Compositor::labwc;
  if (wlroots) editor.reset();
  if (GetParam() == Compositor::labwc) desktop().move(300, 300);
  // GNOME tells programs neither where the pointer is nor which window has the keyboard, so a capture
  // from a command takes the first display, where Lumacap's windows have not seen the pointer; GNOME
  // opens the terminal by the pointer and the window with the keyboard, here the user's on the first.
  if (GetParam() == Compositor::gnome) desktop().click(300, 300);
  const auto terminal = GetParam() == Compositor::kwin
                            ? desktop().spawn({"konsole", "-e", "sh", "-c", keys}, onWayland)
                        : wlroots ? desktop().spawn({"foot", "--", "sh", "-c", keys})
                                  : desktop().spawn({"foot", "--fullscreen", "--", "sh", "-c", keys});
  // Drawn, once the terminal (slow to start on a loaded machine) is up: on GNOME full screen with the
  // keyboard.
  ASSERT_TRUE(GetParam() != Compositor::gnome ||
              waitUntil(
                  [&] {
                    const auto focused = focusedWindow(desktop());
                    return focused && focused->app.find("foot") != std::string::npos &&
                           focused->geometry.size() == QSize(outputWidth, outputHeight);
                  },
                  30s))
      << windowsListed();
  if (GetParam() == Compositor::gnome) {
    const auto shown = focusedWindow(desktop());
    ASSERT_TRUE(shown && shown->geometry.topLeft() == QPoint(0, 0))
        << "the terminal is not on the first display, which a capture from a command takes: "
        << windowsListed();
    // (and its text drawn: read on the screen, the terminal's colours made black on white)
    const QRect top = focusedWindow(desktop())->geometry.adjusted(0, 0, 0, 60 - outputHeight);
    std::string read;
    ASSERT_TRUE(waitUntil(
        [&] {
          read = textShown(desktop(), top, -1);
          return read.find("secret") != std::string::npos;
        },
        30s))
        << "the terminal shows no keys: " << read;
    startAction("capture-display");
    EXPECT_TRUE(waitUntil([&] { return contains(desktop().notifications(), "2 possible secrets"); }, 60s))
        << ::testing::PrintToString(desktop().notifications()) << windowsListed()
        << desktop().output(*application);
    return;
  }
  std::this_thread::sleep_for(3s);
  const std::optional<QRect> cardArea = cardShownBy("capture-display");
  ASSERT_TRUE(cardArea) << "no card:\n" << desktop().output(*application);
  desktop().move(cardArea->left() + 40, cardArea->center().y());  // the pointer on it keeps it
  std::string read;
  EXPECT_TRUE(waitUntil(
      [&] {
        read = textShown(desktop(), *cardArea, 255);  // (its coloured text on white)
        return read.find("2 possible secrets") != std::string::npos;
      },
      60s))
      << "the card does not warn of the secrets:\n"
      << read;
}

INSTANTIATE_TEST_SUITE_P(Wayland, WaylandClipboardCardTest, test::waylandCompositors(), test::compositorName);

}  // namespace
}  // namespace lumacap
