#include <gtest/gtest.h>

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QSystemTrayIcon>
#include <csignal>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "app/gui/TrayAvailability.h"
#include "app/model/OCRService.h"
#include "core/ScreenshotStore.h"
#include "core/StagingText.h"
#include "platform/linux/TesseractRecognizer.h"
#include "support/AwaitTask.h"
#include "support/IntegrationMain.h"
#include "support/RenderedText.h"
#include "support/SessionBus.h"
#include "support/TemporaryHome.h"

namespace lumacap {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Geometry = test::XServer::Geometry;
using test::sharedXServer;
using test::waitUntil;

QSize pngSize(const QByteArray& png) { return QImage::fromData(png, "PNG").size(); }

// The visible windows of a process, largest first.
std::vector<Geometry> windowsOf(pid_t pid) {
  std::vector<Geometry> windows;
  std::istringstream found(
      test::runProcess({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid)}).standardOutput);
  for (unsigned long window; found >> window;) windows.push_back(sharedXServer().geometry(window));
  std::sort(windows.begin(), windows.end(),
            [](const Geometry& a, const Geometry& b) { return a.width * a.height > b.width * b.height; });
  return windows;
}

// The real application, on a home and a session bus of its own, with a
// terminal the user works in.
class ApplicationEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& terminal = server.start({"xterm", "-geometry", "80x24+40+60", "-T", "work"});
    terminalWindow = server.waitForWindow("XTerm", terminal.pid());
    ASSERT_TRUE(terminalWindow);
    // Not a first start: the tray icon is found as Lumacap's visible window, and the first start's
    // message is one too (ApplicationFirstStart checks it).
    fs::create_directories(home.path() / ".config/Lumacap");
    std::ofstream(home.path() / ".config/Lumacap/Lumacap.conf") << "[General]\nfirstStartNoticeShown=true\n";
    application = &server.start({test::lumacapBinary()}, {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}});
    trayIcon = server.waitForWindow("lumacap", application->pid());
    ASSERT_TRUE(trayIcon) << "no tray icon appeared";
    server.xdotool({"windowactivate", "--sync", std::to_string(*terminalWindow)});
    ASSERT_TRUE(waitUntil([&] { return server.activeWindow() == terminalWindow; }));
  }

  // Stopped however the test ends: a Lumacap left running would keep the
  // hot key from the tests that follow in this process.
  void TearDown() override {
    if (application) application->stop();
  }

  // Starting Lumacap again: hands over to the running one and ends at once.
  test::ProcessResult startAgain(const std::vector<std::string>& arguments = {}) {
    std::vector<std::string> command = {test::lumacapBinary()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return test::runProcess(command, {}, {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}});
  }

  bool overlayOpened() {
    return waitUntil([&] {
      const auto windows = windowsOf(application->pid());
      return !windows.empty() && windows.front().width >= 1280;
    });
  }

  // Shift+Super+2 (or an agent's request), then a drag of 300 × 200 pixels.
  void captureRegion(bool pressKey = true) {
    if (pressKey) server.xdotool({"key", "super+shift+2"});
    ASSERT_TRUE(overlayOpened()) << "the region overlay did not open";
    server.xdotool({"mousemove", "100", "100", "mousedown", "1", "mousemove", "250", "200", "mousemove",
                    "400", "300", "mouseup", "1"});
  }

  void keys(const std::vector<std::string>& names) {
    std::vector<std::string> arguments = {"key", "--delay", "60"};
    arguments.insert(arguments.end(), names.begin(), names.end());
    server.xdotool(arguments);
  }

  // Waits until the window of this title is shown and has the keyboard.
  bool waitForActiveWindow(const std::string& title) {
    return waitUntil([&] {
      const auto shown = server.windowsNamed(title);
      return !shown.empty() && server.activeWindow() == shown.front();
    });
  }

  nlohmann::json history() {
    std::ifstream file(root / "history.json");
    if (!file) return nlohmann::json::array();
    return nlohmann::json::parse(file, nullptr, false);
  }

  test::XServer& server = sharedXServer();
  test::TemporaryHome home;
  fs::path root = home.path() / ".local/share/Lumacap";
  test::SessionBus bus;
  test::BackgroundProcess* application = nullptr;
  std::optional<unsigned long> terminalWindow;
  std::optional<unsigned long> trayIcon;
};

TEST_F(ApplicationEndToEndTest, RegionCaptureIsOnTheClipboardAtOnceAndTheThumbnailNeverTakesFocus) {
  captureRegion();
  const auto card = server.waitForWindowNamed("Capture copied");
  ASSERT_TRUE(card) << "no thumbnail";
  QByteArray png;
  ASSERT_TRUE(waitUntil([&] { return !(png = test::clipboard("image/png")).isEmpty(); }));
  EXPECT_EQ(pngSize(png), QSize(300, 200));

  const Geometry geometry = server.geometry(*card);
  EXPECT_EQ(geometry.width, 304);
  EXPECT_EQ(geometry.height, 104);
  EXPECT_EQ(geometry.x + geometry.width, 1280 - 20);
  EXPECT_EQ(geometry.y + geometry.height, 800 - 20);
  EXPECT_EQ(server.activeWindow(), terminalWindow);

  // Its Save button saves without taking the focus from the terminal.
  server.click(geometry.x + 175, geometry.y + 77);
  ASSERT_TRUE(waitUntil([&] { return history().size() == 1; })) << "Save on the thumbnail saved nothing";
  EXPECT_EQ(server.activeWindow(), terminalWindow);

  // The thumbnail goes by itself seven seconds after the pointer left it.
  server.xdotool({"mousemove", "600", "400"});
  std::this_thread::sleep_for(5s);
  EXPECT_FALSE(server.windowsNamed("Capture copied").empty());
  EXPECT_TRUE(waitUntil([&] { return server.windowsNamed("Capture copied").empty(); }, 5s));
}

TEST_F(ApplicationEndToEndTest, PreviewStagesTheMessageToTheClipboardAndReturnsFocus) {
  captureRegion();
  const auto card = server.waitForWindowNamed("Capture copied");
  ASSERT_TRUE(card);
  const Geometry geometry = server.geometry(*card);
  server.click(geometry.x + 122, geometry.y + 77);  // Edit
  auto previews = [] {                              // named after the capture: "<name> — Lumacap"
    return test::runProcess({"xdotool", "search", "--onlyvisible", "--name", " — Lumacap$"});
  };
  ASSERT_TRUE(waitUntil([&] { return !previews().standardOutput.empty(); })) << "no preview";
  const unsigned long preview = std::stoul(previews().standardOutput);
  ASSERT_TRUE(waitUntil([&] { return server.activeWindow() == preview; }));

  server.xdotool({"type", "--delay", "20", "Why is this red?"});
  server.xdotool({"key", "Return"});
  ASSERT_TRUE(waitUntil([&] { return history().size() == 1 && history().at(0).contains("destination"); }))
      << "nothing was staged";
  const nlohmann::json record = history().at(0);
  EXPECT_EQ(record.value("destination", ""), "Clipboard");
  const fs::path file = root / "Captures" / record.at("filename").get<std::string>();
  const std::string staged = StagingText::make(file, "Why is this red?");
  EXPECT_TRUE(waitUntil([&] { return test::clipboard("UTF8_STRING").toStdString() == staged; }))
      << test::clipboard("UTF8_STRING").toStdString();
  EXPECT_TRUE(waitUntil([&] { return server.activeWindow() == terminalWindow; }));
  EXPECT_TRUE(previews().standardOutput.empty());
}

// The word boxes of the lines of `image` that hold `needle`, as Tesseract reads them.
std::vector<QRect> wordsWith(const QImage& image, const std::string& needle) {
  std::vector<QRect> boxes;
  for (const RecognizedLine& line : TesseractRecognizer::shared()->recognize(image)) {
    for (const RecognizedWord& word : line.words) {
      if (word.text.find(needle) != std::string::npos) boxes.push_back(word.bounds);
    }
  }
  return boxes;
}

// The text shown in an area of the screen, read at three times the size,
// coloured text on the window's grey made black on white.
std::string shownText(const Geometry& area) {
  QImage shown = QGuiApplication::primaryScreen()
                     ->grabWindow(0, area.x, area.y, area.width, area.height)
                     .toImage()
                     .convertToFormat(QImage::Format_RGB32);
  for (int y = 0; y < shown.height(); ++y) {
    for (int x = 0; x < shown.width(); ++x)
      shown.setPixel(x, y, qGray(shown.pixel(x, y)) < 200 ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
  }
  std::string read;
  for (const RecognizedLine& line : TesseractRecognizer::shared()->recognize(
           shown.scaled(shown.size() * 3, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)))
    read += line.text + "\n";
  return read;
}

// A made-up AWS key pair in a terminal: the card already on screen and the
// preview offer to redact it once the search ends, Ctrl+Shift+X and Return
// black it out, and the clipboard and the saved file hold the redacted
// image, every other pixel as it was.
TEST_F(ApplicationEndToEndTest, SecretsInATerminalAreRedactedBeforeTheyArePasted) {
  auto& keys = server.start({"xterm", "-fa", "DejaVu Sans Mono", "-fs", "13", "-geometry", "70x5+40+420",
                             "-T", "keys", "-e", "sh", "-c",
                             "printf 'aws_access_key_id = AKIAQ7RZ4MXW2KJ5N3TB\\naws_secret_access_key = "
                             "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\\n'; sleep 3600"});
  ASSERT_TRUE(server.waitForWindow("XTerm", keys.pid()));
  std::this_thread::sleep_for(500ms);  // drawn

  EXPECT_EQ(startAgain({"--action=capture-display"}).exitStatus, 0);
  const auto card = server.waitForWindowNamed("Capture copied");
  ASSERT_TRUE(card) << "the display capture did not happen";
  QByteArray png;
  ASSERT_TRUE(waitUntil([&] { return !(png = test::clipboard("image/png")).isEmpty(); }));
  const QImage original = QImage::fromData(png, "PNG").convertToFormat(QImage::Format_RGB32);
  const std::vector<QRect> key = wordsWith(original, "AKIA");
  ASSERT_EQ(key.size(), 1u) << "the key is not legible in the capture";

  // The card, shown before the search ended and kept by the pointer on it,
  // names the secrets once it has, under its paste hint.
  const Geometry at = server.geometry(*card);
  server.xdotool({"mousemove", std::to_string(at.x + 40), std::to_string(at.y + 50)});
  std::string read;
  EXPECT_TRUE(waitUntil(
      [&] {
        read = shownText(at);
        return read.find("2 possible secrets") != std::string::npos &&
               read.find("Ready in") != std::string::npos;
      },
      30s))
      << "the card does not warn of the secrets:\n"
      << read;

  // So does the preview, in its footer.
  server.click(at.x + 122, at.y + 77);  // Edit
  auto previews = [] {
    return test::runProcess({"xdotool", "search", "--onlyvisible", "--name", " — Lumacap$"});
  };
  ASSERT_TRUE(waitUntil([&] { return !previews().standardOutput.empty(); })) << "no preview";
  const unsigned long preview = std::stoul(previews().standardOutput);
  ASSERT_TRUE(waitUntil([&] { return server.activeWindow() == preview; }));
  const Geometry previewAt = server.geometry(preview);
  ASSERT_TRUE(waitUntil(
      [&] {
        read = shownText({previewAt.x, previewAt.y + previewAt.height - 90, previewAt.width, 90});
        return read.find("2 possible secrets") != std::string::npos;
      },
      30s))
      << "the preview does not offer to redact:\n"
      << read;

  server.xdotool({"key", "ctrl+shift+x"});
  ASSERT_TRUE(waitForActiveWindow("Mark up — Lumacap")) << "Ctrl+Shift+X did not open the mark-up window";
  server.xdotool({"key", "Return"});
  QImage redacted;
  ASSERT_TRUE(waitUntil([&] {
    redacted = QImage::fromData(test::clipboard("image/png"), "PNG").convertToFormat(QImage::Format_RGB32);
    return !redacted.isNull() && redacted != original;
  })) << "the clipboard did not get the redacted image";

  // Opaque over the key id, the secret key beneath it included; the rows
  // well away from them as they were.
  const QRect keyID = key.front().adjusted(2, 2, -2, -2);
  for (int y = keyID.top(); y <= keyID.bottom(); ++y) {
    for (int x = keyID.left(); x <= keyID.right(); ++x) ASSERT_EQ(redacted.pixel(x, y), qRgb(0, 0, 0));
  }
  const auto unchangedAwayFromKeys = [&](const QImage& image) {
    for (int y = 0; y < image.height(); ++y) {
      if (std::abs(y - key.front().center().y()) < 80) continue;
      for (int x = 0; x < image.width(); ++x) {
        if (image.pixel(x, y) != original.pixel(x, y)) return false;
      }
    }
    return true;
  };
  EXPECT_TRUE(unchangedAwayFromKeys(redacted));
  EXPECT_TRUE(wordsWith(redacted, "AKIA").empty());

  // Saved from the preview: the file is the redacted image.
  server.xdotool({"windowactivate", "--sync", std::to_string(preview)});
  ASSERT_TRUE(waitUntil([&] { return server.activeWindow() == preview; }));
  server.xdotool({"key", "ctrl+s"});
  ASSERT_TRUE(waitUntil([&] { return history().size() == 1; })) << "nothing was saved";
  const QImage saved(QString::fromStdString(
      (root / "Captures" / history().at(0).at("filename").get<std::string>()).string()));
  EXPECT_EQ(saved.convertToFormat(QImage::Format_RGB32), redacted);
}

// The arrow tool chosen with its key and drawn with the pointer; Return
// applies, and the clipboard and the saved file hold the arrow.
TEST_F(ApplicationEndToEndTest, MarkUpDrawsAnArrowThatTheSavedCaptureHas) {
  captureRegion();
  const auto card = server.waitForWindowNamed("Capture copied");
  ASSERT_TRUE(card);
  QByteArray before;
  ASSERT_TRUE(waitUntil([&] { return !(before = test::clipboard("image/png")).isEmpty(); }));
  const Geometry cardAt = server.geometry(*card);
  server.click(cardAt.x + 122, cardAt.y + 77);  // Edit
  std::string found;
  ASSERT_TRUE(waitUntil([&] {
    found = test::runProcess({"xdotool", "search", "--onlyvisible", "--name", " — Lumacap$"}).standardOutput;
    return !found.empty();
  })) << "no preview";
  const unsigned long preview = std::stoul(found);
  const Geometry previewAt = server.geometry(preview);
  server.click(previewAt.x + 184, previewAt.y + 60);  // the image
  ASSERT_TRUE(waitForActiveWindow("Mark up — Lumacap")) << "the mark-up window did not open";
  const Geometry markupAt = server.geometry(server.windowsNamed("Mark up — Lumacap").front());

  // The 300 × 200 capture fits: it is shown at 100 %, centred below the
  // tool bar, so its centre is 100 pixels above the window's bottom padding.
  const int centreX = markupAt.x + markupAt.width / 2;
  const int centreY = markupAt.y + markupAt.height - 16 - 100;
  keys({"r", "a"});
  server.xdotool({"mousemove", std::to_string(centreX - 100), std::to_string(centreY), "mousedown", "1"});
  server.xdotool({"mousemove", std::to_string(centreX), std::to_string(centreY + 1)});
  server.xdotool({"mousemove", std::to_string(centreX + 100), std::to_string(centreY), "mouseup", "1"});
  keys({"Return"});
  ASSERT_TRUE(waitUntil([&] { return server.windowsNamed("Mark up — Lumacap").empty(); }));

  auto redAcrossTheMiddle = [](const QImage& image) {
    int red = 0;
    for (int y = 85; y < 115; ++y) {
      const QRgb pixel = image.pixel(150, y);
      red += qRed(pixel) > 180 && qGreen(pixel) < 120 && qBlue(pixel) < 120 ? 1 : 0;
    }
    return red;
  };
  EXPECT_EQ(redAcrossTheMiddle(QImage::fromData(before, "PNG")), 0);
  QImage offered;
  ASSERT_TRUE(waitUntil([&] {
    offered = QImage::fromData(test::clipboard("image/png"), "PNG");
    return offered.size() == QSize(300, 200) && redAcrossTheMiddle(offered) > 0;
  })) << "the clipboard does not offer the marked-up image";
  EXPECT_GE(redAcrossTheMiddle(offered), 3);

  // The preview has the keyboard again.
  ASSERT_TRUE(waitUntil([&] { return server.activeWindow() == preview; }));
  keys({"ctrl+s"});
  ASSERT_TRUE(waitUntil([&] { return history().size() == 1; })) << "Ctrl+S saved nothing";
  const QImage saved(QString::fromStdString(
      (root / "Captures" / history().at(0).at("filename").get<std::string>()).string()));
  EXPECT_EQ(saved.size(), QSize(300, 200));
  EXPECT_EQ(redAcrossTheMiddle(saved), redAcrossTheMiddle(offered));
}

// The menu's items and their order are AppDelegateTest's; here, the real
// tray opens it with a left click and its last item quits.
// An agent's request_capture, through the MCP SDK's own client and `lumacap mcp`.
TEST_F(ApplicationEndToEndTest, AnAgentsRequestGetsTheRegionTheUserDragsAndAnErrorOnEscape) {
  const fs::path tools = fs::path(LUMACAP_SOURCE_DIR) / ".npm-tools";
  if (!fs::exists(tools / "node_modules/@modelcontextprotocol/sdk/package.json"))
    GTEST_SKIP() << "the MCP SDK is not installed (scripts/bootstrap test)";
  const auto request = [&] {
    return std::async(std::launch::async, [&] {
      return test::runProcess({"node", LUMACAP_SOURCE_DIR "/tests/cli/McpSdkClient.cjs", tools.string(),
                               test::lumacapBinary(), home.path().string(), "request"},
                              {}, {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}}, 180s);
    });
  };
  auto selected = request();
  captureRegion(false);
  const test::ProcessResult run = selected.get();
  ASSERT_EQ(run.exitStatus, 0) << run.standardError;
  const nlohmann::json seen = nlohmann::json::parse(run.standardOutput)["request"];
  EXPECT_FALSE(seen["isError"]) << seen;
  QImage copied;
  ASSERT_TRUE(waitUntil([&] { return !(copied = QImage::fromData(test::clipboard("image/png"))).isNull(); }));
  const QImage requested(QString::fromStdString((home.path() / "requested.png").string()));
  EXPECT_EQ(requested.size(), QSize(300, 200));
  EXPECT_EQ(requested.convertToFormat(QImage::Format_RGB32), copied.convertToFormat(QImage::Format_RGB32));

  auto cancelled = request();
  ASSERT_TRUE(overlayOpened()) << "the region overlay did not open";
  keys({"Escape"});
  const nlohmann::json refused = nlohmann::json::parse(cancelled.get().standardOutput)["request"];
  EXPECT_TRUE(refused["isError"]);
  EXPECT_EQ(refused["text"], "The user cancelled the capture.");
}

TEST_F(ApplicationEndToEndTest, TrayMenuOpensWithALeftClickAndQuits) {
  server.xdotool(
      {"mousemove", "--window", std::to_string(*trayIcon), "5", "5", "click", "1"});  // a left click
  std::optional<Geometry> menu;
  ASSERT_TRUE(waitUntil([&] {
    const auto windows = windowsOf(application->pid());
    if (!windows.empty() && windows.front().height > 150) menu = windows.front();
    return menu.has_value();
  })) << "the tray menu did not open";
  std::this_thread::sleep_for(300ms);       // drawn
  server.xdotool({"key", "Up", "Return"});  // the last item
  EXPECT_TRUE(waitUntil([&] { return !application->running(); }));
}

TEST_F(ApplicationEndToEndTest, StartingAgainReachesTheRunningInstance) {
  const test::ProcessResult again = startAgain();
  EXPECT_EQ(again.exitStatus, 0);
  EXPECT_TRUE(server.waitForWindowNamed("Recent Captures"))
      << "the running instance did not open Recent Captures";
  EXPECT_TRUE(application->running());

  const Geometry recentAt = server.geometry(server.windowsNamed("Recent Captures").front());

  // A desktop action of the launcher, for desktops that start it by command.
  // Our windows leave the picture, also with the window manager too slow to
  // take their frames down (paused), and come back where they were.
  const int windowManager = server.windowManagerPid();
  // (An earlier test of this process may still own the clipboard.)
  const QByteArray previous = test::clipboard("image/png");
  ::kill(windowManager, SIGSTOP);
  EXPECT_EQ(startAgain({"--action=capture-display"}).exitStatus, 0);
  QImage captured;
  EXPECT_TRUE(waitUntil([&] {
    const QByteArray png = test::clipboard("image/png");
    return png != previous && !(captured = QImage::fromData(png)).isNull();
  }));
  ::kill(windowManager, SIGCONT);
  EXPECT_TRUE(server.waitForWindowNamed("Capture copied")) << "the display capture did not happen";
  EXPECT_EQ(captured.size(), QSize(1280, 800));
  EXPECT_EQ(captured.pixelColor(recentAt.x + recentAt.width / 2, recentAt.y + recentAt.height / 2),
            QColor(Qt::black))
      << "Recent Captures is in the capture";
  const Geometry terminal = server.geometry(*terminalWindow);
  EXPECT_NE(captured.pixelColor(terminal.x + 10, terminal.y + 10), QColor(Qt::black));
  ASSERT_TRUE(server.waitForWindowNamed("Recent Captures")) << "Recent Captures did not come back";
  const Geometry recentAfter = server.geometry(server.windowsNamed("Recent Captures").front());
  EXPECT_EQ(std::pair(recentAfter.x, recentAfter.y), std::pair(recentAt.x, recentAt.y));

  // Settings in front, a region capture with the hot key cancelled: both
  // windows come back, and Settings has the keyboard again.
  EXPECT_EQ(startAgain({"--action=settings"}).exitStatus, 0);
  ASSERT_TRUE(waitForActiveWindow("Lumacap Settings"));
  server.xdotool({"key", "super+shift+2"});
  ASSERT_TRUE(waitUntil([&] { return server.windowsNamed("Lumacap Settings").empty(); }))
      << "Settings stayed on screen for the capture";
  ASSERT_TRUE(overlayOpened()) << "the region overlay did not open";
  keys({"Escape"});
  EXPECT_TRUE(waitForActiveWindow("Lumacap Settings")) << "Settings did not come back with the keyboard";
  EXPECT_FALSE(server.windowsNamed("Recent Captures").empty());

  // A capture asked for with a countdown: the countdown shows, then the capture comes.
  const QByteArray before = test::clipboard("image/png");
  EXPECT_EQ(startAgain({"--action=capture-display", "--delay=2"}).exitStatus, 0);
  EXPECT_TRUE(server.waitForWindowNamed("Lumacap countdown")) << "no countdown";
  EXPECT_TRUE(waitUntil([&] {
    const QByteArray png = test::clipboard("image/png");
    return !png.isEmpty() && png != before;
  })) << "no capture after the countdown";
}

// Three captures saved before Lumacap starts.
class HistoryWindowTest : public ApplicationEndToEndTest {
 protected:
  void SetUp() override {
    ScreenshotStore store(root);
    for (const char* name : {"alpha", "beta", "gamma"}) {
      QByteArray png;
      QBuffer buffer(&png);
      buffer.open(QIODevice::WriteOnly);
      test::renderedText({QString("$ ") + name}, test::darkTerminal()).save(&buffer, "PNG");
      store.save(png.toStdString(), name, "XTerm", Date::now());
    }
    ApplicationEndToEndTest::SetUp();
  }

  // The history as it is on disk, once it is `expected`.
  bool historyBecomes(const std::vector<std::string>& expected) {
    return waitUntil([&] {
      const ScreenshotStore store(root);
      std::vector<std::string> names;
      for (const CaptureRecord& record : store.records()) names.push_back(record.filename);
      return names == expected;
    });
  }

  std::vector<std::string> captureFiles() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(root / "Captures"))
      names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
};

// Recent Captures from the tray menu, then a rename, a deletion and Delete
// All, all with the keyboard, against the real store on disk.
TEST_F(HistoryWindowTest, RenamesDeletesAndDeletesAllFromTheTray) {
  // The menu ends with "Recent Captures…", "Settings…" and "Quit Lumacap"; Up starts from the end.
  ASSERT_TRUE(waitUntil(
      [&] {
        server.xdotool({"mousemove", "--window", std::to_string(*trayIcon), "5", "5", "click", "1"});
        std::this_thread::sleep_for(300ms);
        keys({"Up", "Up", "Up", "Return"});
        return waitUntil([&] { return !server.windowsNamed("Recent Captures").empty(); }, 2s);
      },
      20s))
      << "Recent Captures did not open from the tray menu";
  ASSERT_TRUE(waitForActiveWindow("Recent Captures"));

  // The newest, gamma, is selected: its menu, "Rename…".
  keys({"Menu", "Down", "Down", "Down", "Down", "Return"});
  ASSERT_TRUE(waitForActiveWindow("Rename capture"));
  keys({"ctrl+a"});
  server.xdotool({"type", "--delay", "30", "My Shot"});
  keys({"Return"});
  ASSERT_TRUE(historyBecomes({"my-shot.png", "beta.png", "alpha.png"}));
  EXPECT_EQ(captureFiles(), (std::vector<std::string>{"alpha.png", "beta.png", "my-shot.png"}));
  ASSERT_TRUE(waitForActiveWindow("Recent Captures"));

  // beta, one row down: its menu's last item, "Delete…", then confirm (Return
  // would answer "Cancel").
  keys({"Down", "Menu", "Up", "Return"});
  ASSERT_TRUE(waitForActiveWindow("Delete this capture?"));
  keys({"Tab", "space"});
  ASSERT_TRUE(historyBecomes({"my-shot.png", "alpha.png"}));
  EXPECT_EQ(captureFiles(), (std::vector<std::string>{"alpha.png", "my-shot.png"}));
  ASSERT_TRUE(waitForActiveWindow("Recent Captures"));

  // From the list: "Show Folder", then "Delete All…".
  keys({"Tab", "Tab", "space"});
  ASSERT_TRUE(waitForActiveWindow("Delete all saved captures?"));
  keys({"Tab", "space"});
  ASSERT_TRUE(historyBecomes({}));
  EXPECT_TRUE(captureFiles().empty());
  EXPECT_TRUE(application->running());
}

// A capture opened from Recent Captures, renamed in the preview's name field
// and copied with Return: the file and the record take the name together.
TEST_F(HistoryWindowTest, ANameTypedInThePreviewOfASavedCaptureIsStored) {
  EXPECT_EQ(startAgain({"--action=history"}).exitStatus, 0);
  ASSERT_TRUE(waitForActiveWindow("Recent Captures"));
  keys({"Return"});  // gamma, the newest
  ASSERT_TRUE(waitForActiveWindow("gamma.png — Lumacap")) << "the preview did not open";
  const Geometry previewAt = server.geometry(server.windowsNamed("gamma.png — Lumacap").front());
  server.click(previewAt.x + 100, previewAt.y + 196);  // the name, under the image
  keys({"ctrl+m"});                                    // the mark-up's key, which no text field takes
  ASSERT_TRUE(waitForActiveWindow("Mark up — Lumacap"));
  keys({"Escape"});
  ASSERT_TRUE(waitForActiveWindow("gamma.png — Lumacap"));
  server.click(previewAt.x + 100, previewAt.y + 196);
  keys({"ctrl+a"});
  server.xdotool({"type", "--delay", "30", "clean rename"});
  keys({"Return", "Return"});  // on to the message, then Copy image
  ASSERT_TRUE(historyBecomes({"clean-rename.png", "beta.png", "alpha.png"}));
  EXPECT_EQ(captureFiles(), (std::vector<std::string>{"alpha.png", "beta.png", "clean-rename.png"}));
  EXPECT_TRUE(waitUntil([&] { return server.windowsNamed("clean-rename.png — Lumacap").empty(); }));
  EXPECT_TRUE(waitUntil([&] { return server.activeWindow() == terminalWindow; }));
}

// A desktop without a system tray (GNOME without its AppIndicator extension):
// Lumacap says once what still reaches it.
TEST(ApplicationWithoutTray, SaysWhatStillWorks) {
  auto& server = sharedXServer();
  server.stopSystemTray();
  test::TemporaryHome home;
  auto& application = server.start({test::lumacapBinary()});
  const auto notice = server.waitForWindowNamed("Lumacap");
  application.stop();
  server.startSystemTray();
  EXPECT_TRUE(notice) << "no notice on a desktop without a tray";
}

// A first start says where Lumacap lives in a message that points at the tray icon (it pointed at the
// screen's corner when shown before the tray had docked the icon), and the icon still opens the menu.
TEST(ApplicationFirstStart, TheMessagePointsAtTheTrayIconThatOpensTheMenu) {
  auto& server = sharedXServer();
  test::TemporaryHome home;
  test::SessionBus bus;
  auto& application = server.start({test::lumacapBinary()}, {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}});
  std::vector<Geometry> windows;
  ASSERT_TRUE(waitUntil([&] {
    windows = windowsOf(application.pid());
    return windows.size() == 2 && windows.front().width > 200;
  })) << "no first-start message beside the tray icon";
  const auto message = windows.front(), icon = windows.back();
  EXPECT_GT(icon.x, 1000) << "the tray stands in the top right corner";
  EXPECT_TRUE(message.x <= icon.x + icon.width && message.x + message.width >= icon.x && message.y >= icon.y)
      << "the message at " << message.x << "," << message.y << " does not point at the icon at " << icon.x
      << "," << icon.y;
  server.xdotool({"mousemove", std::to_string(icon.x + 5), std::to_string(icon.y + 5), "click", "1"});
  EXPECT_TRUE(waitUntil([&] { return (windows = windowsOf(application.pid())).front().height > 150; }))
      << "the tray menu did not open";
  application.stop();
}

using test::processEventsUntil;

// Takes the shared server's tray away for one test and brings it back after.
class TrayAvailabilityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::sharedXServer().stopSystemTray();
    ASSERT_TRUE(processEventsUntil([] { return !QSystemTrayIcon::isSystemTrayAvailable(); }))
        << "the tray is still there 10 s after trayer was stopped";
  }
  void TearDown() override { test::sharedXServer().startSystemTray(); }
};

TEST_F(TrayAvailabilityTest, WithoutATraySaysSoOnceAfterTheGracePeriod) {
  TrayAvailability tray(500ms);
  int told = 0;
  QObject::connect(&tray, &TrayAvailability::unavailable, [&] { ++told; });
  tray.start();
  EXPECT_EQ(told, 0);  // not before the grace period
  ASSERT_TRUE(processEventsUntil([&] { return told > 0; })) << "no word of the missing tray";
  EXPECT_FALSE(tray.isWatching());
  tray.start();
  test::processEventsFor(1s);
  EXPECT_EQ(told, 1);
}

TEST_F(TrayAvailabilityTest, ATrayThatStartsLateIsNoReasonToSpeak) {
  // Generous, so that a slow machine starts trayer well within it.
  TrayAvailability tray(20s);
  int told = 0;
  QObject::connect(&tray, &TrayAvailability::unavailable, [&] { ++told; });
  tray.start();
  ASSERT_TRUE(tray.isWatching());

  test::sharedXServer().startSystemTray();
  ASSERT_TRUE(processEventsUntil([&] { return !tray.isWatching(); }, 15s)) << "the new tray went unnoticed";
  EXPECT_EQ(told, 0);

  // With the tray there from the start, there is nothing to watch.
  TrayAvailability present(0ms);
  QObject::connect(&present, &TrayAvailability::unavailable, [&] { ++told; });
  present.start();
  EXPECT_FALSE(present.isWatching());
  test::processEventsFor(300ms);
  EXPECT_EQ(told, 0);
}

}  // namespace
}  // namespace lumacap
