// Secrets found on the device.
//
//   secrets_bench            BM_DetectSecrets: the detector over the text
//                            recognised in a 1920 × 1080 terminal full of
//                            code, logs and secrets (the recognition done once,
//                            outside the timing); BM_DisplayCaptureToSecrets:
//                            recognition and detection of a 1920 × 1080
//                            desktop with one terminal or five, by Tesseract's
//                            page layout (as before) and by lines found from
//                            the pixels on two engines, side by side
//   secrets_bench --table [N] the detector table over the corpus's grid (five
//                            fonts, 10 to 16 px, dark and light, scales 1 and
//                            2, whole and cut at each edge; every Nth
//                            combination of font, size and theme): recall per
//                            kind and condition, false alarms; with a third
//                            argument `candidates`, of reading only the parts
//                            of lines that can hold a secret; with a last
//                            argument `pieces`, glyphs not read yet read in
//                            pieces of their lines first. With
//                            LUMACAP_SECRETS_CACHE set to a folder, what was
//                            read of each page is kept there and read back
//                            (a change of the detector alone is then scored
//                            over the grid in seconds); LUMACAP_SECRETS_ONLY
//                            keeps the pages whose condition ("Hack 12 px
//                            scale 2 light cut right") holds its text
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "app/model/OCRService.h"
#include "core/GlyphGrid.h"
#include "core/TextLineFinder.h"
#include "platform/linux/TesseractRecognizer.h"
#include "support/SecretCorpus.h"

using namespace lumacap;

namespace {

// A full-HD terminal: two secret pages' lines and ordinary ones, 14-pixel text.
QImage terminalScreen() {
  test::CorpusPage page = test::secretPage(7, 1, true);
  const test::CorpusPage more = test::ordinaryPage(8, 1, true, 20);
  page.lines << more.lines;
  QImage screen(1920, 1080, QImage::Format_RGB32);
  screen.fill(QColor(30, 30, 30));
  QPainter painter(&screen);
  painter.drawImage(0, 0, test::renderedPage(page));
  return screen;
}

void BM_DetectSecrets(benchmark::State& state) {
  const QImage screen = terminalScreen();
  const std::vector<TextLine> lines = OCRService::textLines(TesseractRecognizer::shared()->recognize(screen));
  size_t found = 0;
  for (auto _ : state) {
    const std::vector<SecretFinding> findings = SecretDetector::find(lines);
    found = findings.size();
    benchmark::DoNotOptimize(findings.data());
  }
  state.SetLabel(std::to_string(lines.size()) + " lines, " + std::to_string(found) + " secrets");
}
BENCHMARK(BM_DetectSecrets)->Unit(benchmark::kMicrosecond);

// A terminal window: the lines given, then (when `filled`) lines of the
// corpus's ordinary text run together up to the window's width, as a
// listing or a source file fills a terminal.
void drawTerminal(QPainter& painter, QRect frame, int pixels, QStringList lines, bool filled, unsigned seed) {
  painter.fillRect(frame.adjusted(-2, -24, 2, 2), QColor(60, 60, 64));  // border and title bar
  painter.fillRect(frame, QColor(24, 24, 24));
  QFont font("DejaVu Sans Mono");
  font.setPixelSize(pixels);
  painter.setFont(font);
  painter.setPen(QColor(220, 220, 220));
  const int height = pixels * 5 / 4 + 1;
  const int columns = static_cast<int>(frame.width() / QFontMetricsF(font).horizontalAdvance('M')) - 1;
  test::CorpusRandom random(seed);
  const std::vector<QString> ordinary = test::ordinaryLines();
  while (filled && lines.size() * height < frame.height() - height) {
    QString line = random.pick(ordinary);
    while (line.size() < columns) line += "  " + random.pick(ordinary);
    lines << line.left(columns);
  }
  painter.save();
  painter.setClipRect(frame);
  for (int i = 0; i < lines.size(); ++i)
    painter.drawText(frame.x() + 4, frame.y() + (i + 1) * height, lines[i]);
  painter.restore();
}

// A 1920 × 1080 desktop as scripts/capture-bench sets it up: a terminal of
// 70 × 4 characters in front showing a made-up AWS key pair and, with
// `behind`, four terminals full of text, one per quarter of the screen
// (12-pixel text, 9 points).
QImage desktop(bool behind) {
  QImage screen(1920, 1080, QImage::Format_RGB32);
  screen.fill(QColor(0x5b, 0x7f, 0xa3));
  QPainter painter(&screen);
  if (behind) {
    for (int i = 0; i < 4; ++i)
      drawTerminal(painter, QRect(2 + (i % 2) * 960, 24 + (i / 2) * 540, 956, 514), 12, {}, true, 300u + i);
  }
  drawTerminal(painter, QRect(500, 400, 600, 76), 14,
               {"aws_access_key_id = AKIAQ7RZ4MXW2KJ5N3TB",
                "aws_secret_access_key = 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"},
               false, 400u);
  return screen;
}

long peakResidentKilobytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

// Capture to the secrets notice, on the recognition worker: recognition and
// detection of a display capture. Arguments: the desktop (0: one terminal,
// 1: five) and the path (0: Tesseract's page layout on one engine, as
// before; 1: lines found from the pixels, read on two engines; 2: only the
// parts of those lines that can hold a secret, the name and text left out;
// 3: those parts, then the rest of the lines for the name and the text; 4
// and 5: as 2 and 3 with lines on a glyph grid spelled from their glyphs,
// the glyphs not read yet read in short pieces of their lines, many pieces
// laid into one line; 6: as 4, the glyphs known from an earlier capture of
// the same screen; 7, 8 and 9: as 4, 5 and 6 with the glyphs learnt only
// from the lines read whole, as before). The same
// images for both paths, in one run; the peak resident memory is the
// process's from the start of the benchmark.
void BM_DisplayCaptureToSecrets(benchmark::State& state) {
  const QImage screen = desktop(state.range(0) == 1);
  const long path = std::array<long, 10>{0, 1, 2, 3, 2, 3, 2, 2, 3, 2}[static_cast<size_t>(state.range(1))];
  const auto layout = state.range(1) == 0  ? TesseractRecognizer::Layout::page
                      : state.range(1) > 6 ? TesseractRecognizer::Layout::glyphs
                      : state.range(1) > 3 ? TesseractRecognizer::Layout::glyphPieces
                                           : TesseractRecognizer::Layout::lines;
  const bool forget =
      state.range(1) == 4 || state.range(1) == 5 || state.range(1) == 7 || state.range(1) == 8;
  { std::ofstream("/proc/self/clear_refs") << "5"; }  // resets the peak
  TesseractRecognizer recognizer(layout);
  const auto recognize = [&] {
    if (path < 2)
      return OCRService::recognizeNow(recognizer, screen, std::nullopt, std::nullopt, Date::now(), true);
    const std::vector<SecretFinding> secrets =
        SecretDetector::find(OCRService::textLines(recognizer.recognizeSecretCandidates(screen)),
                             Rect{0, 0, double(screen.width()), double(screen.height())});
    Recognition recognition;
    if (path == 3)
      recognition =
          OCRService::recognizeNow(recognizer, screen, std::nullopt, std::nullopt, Date::now(), false);
    recognition.secrets = secrets;
    return recognition;
  };
  Recognition recognition = recognize();  // loads
  for (auto _ : state) {
    if (forget) recognizer.forgetGlyphs();  // a font not seen before
    recognition = recognize();
    benchmark::DoNotOptimize(recognition);
  }
  state.counters["peak_MB"] = static_cast<double>(peakResidentKilobytes()) / 1024.0;
  state.counters["lines"] = static_cast<double>(recognition.lines.size());
  state.counters["secrets"] = static_cast<double>(recognition.secrets.size());
  if (state.range(1) > 3) {
    // What the grid left unread at the candidates' reading and how it was
    // read (after the timing).
    if (forget) recognizer.forgetGlyphs();
    recognizer.recognizeSecretCandidates(screen);
    const TesseractRecognizer::GlyphStats stats = recognizer.lastGlyphStats();
    state.counters["unread"] = static_cast<double>(stats.unreadGlyphs);
    state.counters["pieces"] = static_cast<double>(stats.pieces);
    state.counters["taught"] = static_cast<double>(stats.piecesTaught);
    state.counters["spelled"] = static_cast<double>(stats.spelled);
    state.counters["read"] = static_cast<double>(stats.read);
  }
  const char* const paths[] = {"page layout",
                               "lines on 2 engines",
                               "secret candidates on 2 engines",
                               "secret candidates, then the rest",
                               "glyph grid, secret candidates",
                               "glyph grid, candidates, then the rest",
                               "glyph grid, glyphs known, secret candidates",
                               "glyph grid read in lines, secret candidates",
                               "glyph grid read in lines, candidates, then the rest",
                               "glyph grid read in lines, glyphs known, secret candidates"};
  state.SetLabel(std::string(state.range(0) ? "five terminals, " : "one terminal, ") + paths[state.range(1)] +
                 ", name " + recognition.name);
}
BENCHMARK(BM_DisplayCaptureToSecrets)
    ->ArgsProduct({{0, 1}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Iterations(3);

// The steps before any recognition on the same desktops: finding the lines
// (0) and, with them found, cutting them into keyed cells on the glyph grid
// (1) and spelling them from known glyphs (2).
void BM_GlyphGridSteps(benchmark::State& state) {
  const QImage gray = desktop(true).convertToFormat(QImage::Format_Grayscale8);
  const GrayPixels pixels{gray.constBits(), gray.width(), gray.height(), gray.bytesPerLine()};
  const std::vector<PixelRect> lines = TextLineFinder::lines(pixels);
  std::vector<std::optional<GridLine>> grids;
  std::unordered_map<uint64_t, GlyphReading> known;
  for (const PixelRect& line : lines) {
    grids.push_back(GlyphGrid::cut(pixels, line, grids.empty() || !grids.back() ? nullptr : &*grids.back()));
    for (const GlyphCell& cell : grids.back() ? grids.back()->cells : std::vector<GlyphCell>{})
      known[cell.key] = {"x", 1};
  }
  size_t cells = 0;
  for (auto _ : state) {
    if (state.range(0) == 0) benchmark::DoNotOptimize(TextLineFinder::lines(pixels));
    const GridLine* hint = nullptr;
    for (size_t at = 0; state.range(0) == 1 && at < lines.size(); ++at) {
      std::optional<GridLine> grid = GlyphGrid::cut(pixels, lines[at], hint);
      cells += grid ? grid->cells.size() : 0;
      benchmark::DoNotOptimize(grid);
    }
    for (size_t at = 0; state.range(0) == 2 && at < grids.size(); ++at) {
      if (grids[at]) benchmark::DoNotOptimize(GlyphGrid::spell(*grids[at], known));
    }
  }
  long onGrid = std::count_if(grids.begin(), grids.end(), [](const auto& grid) { return grid.has_value(); });
  state.SetLabel(std::to_string(lines.size()) + " lines, " + std::to_string(onGrid) + " on a grid, " +
                 std::to_string(known.size()) + " distinct glyphs");
}
BENCHMARK(BM_GlyphGridSteps)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// With LUMACAP_SECRETS_VERBOSE set, the table also shows what was read
// where a secret was missed and where a finding covers no secret.
bool verbose() { return std::getenv("LUMACAP_SECRETS_VERBOSE") != nullptr; }

void printReadNear(const std::vector<RecognizedLine>& lines, double top, double bottom) {
  for (const RecognizedLine& line : lines) {
    if (line.bounds.bottom() >= top && line.bounds.top() <= bottom)
      std::printf("    read: %s\n", line.text.c_str());
  }
}

void explainMisses(const test::CorpusPage& page, const std::vector<SecretFinding>& findings,
                   const std::vector<RecognizedLine>& lines) {
  std::vector<QRectF> cover;
  for (const Rect& box : SecretDetector::redactionBoxes(findings)) cover.push_back(test::toQRectF(box));
  for (const test::PlantedSecret& secret : page.secrets) {
    for (const QRectF& rect : test::plantedRects(page, secret)) {
      if (test::coveredShare(rect, cover) >= 0.97) continue;
      std::printf("  missed %s (%s %d px, cut %d): %s\n",
                  std::string(SecretDetector::name(secret.kind)).c_str(), page.family.toStdString().c_str(),
                  page.pixels * page.scale, static_cast<int>(page.cut),
                  page.lines[secret.line].toStdString().c_str());
      printReadNear(lines, rect.top(), rect.bottom());
      std::printf("    ink %.0f,%.0f-%.0f,%.0f covered %.2f by", rect.left(), rect.top(), rect.right(),
                  rect.bottom(), test::coveredShare(rect, cover));
      for (const QRectF& box : cover) {
        if (box.intersects(rect))
          std::printf(" %.0f,%.0f-%.0f,%.0f", box.left(), box.top(), box.right(), box.bottom());
      }
      std::printf("\n");
      break;
    }
  }
}

// What was read of a page, kept in a file of the cache folder: a line per
// recognised line ("L x y w h" and its text after a tab) and per word ("W",
// its box, its glyphs' count and boxes, and its text after a tab).
void writeLines(const std::string& path, const std::vector<RecognizedLine>& lines) {
  std::ofstream out(path);
  const auto box = [&](const QRect& r) {
    out << ' ' << r.x() << ' ' << r.y() << ' ' << r.width() << ' ' << r.height();
  };
  for (const RecognizedLine& line : lines) {
    out << 'L';
    box(line.bounds);
    out << '\t' << line.text << '\n';
    for (const RecognizedWord& word : line.words) {
      out << 'W';
      box(word.bounds);
      out << ' ' << word.glyphs.size();
      for (const QRect& glyph : word.glyphs) box(glyph);
      out << '\t' << word.text << '\n';
    }
  }
}

std::vector<RecognizedLine> readLines(const std::string& path) {
  std::vector<RecognizedLine> lines;
  std::ifstream in(path);
  std::string record;
  while (std::getline(in, record)) {
    const size_t tab = record.find('\t');
    std::istringstream fields(record.substr(1, tab - 1));
    const auto box = [&] {
      int x = 0, y = 0, w = 0, h = 0;
      fields >> x >> y >> w >> h;
      return QRect(x, y, w, h);
    };
    const std::string text = tab == std::string::npos ? std::string() : record.substr(tab + 1);
    if (record[0] == 'L') {
      lines.push_back({text, 1, box()});
    } else if (!lines.empty()) {
      RecognizedWord word{text, box()};
      size_t count = 0;
      fields >> count;
      for (size_t i = 0; i < count; ++i) word.glyphs.push_back(box());
      lines.back().words.push_back(word);
    }
  }
  return lines;
}

// The corpus's full grid: every font, 10 to 16 pixels, dark and light, at
// scales 1 and 2, whole and cut at each edge; a page with a secret of every
// kind and an ordinary page for each. Recall per kind and condition (10 px
// apart), and false alarms: findings that cover no planted secret.
int printTable(int stride, bool candidates, bool pieces) {
  static TesseractRecognizer inPieces(TesseractRecognizer::Layout::glyphPieces);
  TesseractRecognizer& recognizer = pieces ? inPieces : *TesseractRecognizer::shared();
  const std::vector<test::Cut> cuts = {test::Cut::whole, test::Cut::left, test::Cut::right, test::Cut::top,
                                       test::Cut::bottom};
  const char* const cutNames[] = {"whole", "cut left", "cut right", "cut top", "cut bottom", "10 px, all"};
  constexpr int columns = 6;
  std::map<SecretKind, std::array<int, columns>> found, planted;
  std::array<int, columns> falseAlarms{}, pages{};
  unsigned seed = 3000;
  int combination = 0;
  const char* const cache = std::getenv("LUMACAP_SECRETS_CACHE");
  const char* const only = std::getenv("LUMACAP_SECRETS_ONLY");
  if (cache) std::filesystem::create_directories(cache);
  for (const QString& family : test::corpusFamilies()) {
    for (int pixels : {10, 12, 14, 16}) {
      for (int variant = 0; variant < 4; ++variant) {
        if (combination++ % stride != 0) continue;
        for (size_t c = 0; c < cuts.size(); ++c) {
          const size_t column = pixels == 10 ? columns - 1 : c;
          for (bool secrets : {true, false}) {
            test::CorpusPage page = secrets
                                        ? test::secretPage(++seed, 1 + variant / 2, variant % 2 == 0)
                                        : test::ordinaryPage(++seed, 1 + variant / 2, variant % 2 == 0, 24);
            page.family = family;
            page.pixels = pixels;
            if (cuts[c] != test::Cut::whole) page = test::cutPage(page, cuts[c], seed);
            const std::string condition = family.toStdString() + " " + std::to_string(pixels) + " px scale " +
                                          std::to_string(page.scale) + (page.dark ? " dark " : " light ") +
                                          cutNames[c] + (secrets ? " secrets" : " ordinary");
            if (only && condition.find(only) == std::string::npos) continue;
            const QImage image = test::renderedPage(page);
            const std::string cached =
                cache ? std::string(cache) + "/" + std::to_string(seed) + (candidates ? "c" : "") + ".txt"
                      : std::string();
            std::vector<RecognizedLine> lines;
            if (cache && std::filesystem::exists(cached)) {
              lines = readLines(cached);
            } else {
              lines = candidates ? recognizer.recognizeSecretCandidates(image) : recognizer.recognize(image);
              if (cache) writeLines(cached, lines);
            }
            const std::vector<SecretFinding> findings = SecretDetector::find(
                OCRService::textLines(lines), Rect{0, 0, double(image.width()), double(image.height())});
            const test::PageScore score = test::scorePage(page, findings);
            if (verbose()) {
              if (!score.falseAlarms.empty() || score.found != score.planted)
                std::printf("%s (page %u)\n", condition.c_str(), seed);
              explainMisses(page, findings, lines);
              for (size_t index : score.falseAlarms) {
                const SecretFinding& finding = findings[index];
                std::printf("  false alarm (%s) at x %.0f-%.0f:\n",
                            std::string(SecretDetector::name(finding.kind)).c_str(), finding.boxes.front().x,
                            finding.boxes.front().right());
                printReadNear(lines, finding.boxes.front().y, finding.boxes.front().bottom());
              }
            }
            for (const auto& [kind, count] : score.planted) planted[kind][column] += count;
            for (const auto& [kind, count] : score.found) found[kind][column] += count;
            falseAlarms[column] += static_cast<int>(score.falseAlarms.size());
            pages[column] += 1;
          }
        }
      }
    }
  }
  std::printf("| Kind |");
  for (const char* name : cutNames) std::printf(" %s |", name);
  std::printf("\n|---|");
  for (int c = 0; c < columns; ++c) std::printf("---|");
  std::printf("\n");
  for (SecretKind kind : allSecretKinds) {
    std::printf("| %s |", std::string(SecretDetector::name(kind)).c_str());
    for (int c = 0; c < columns; ++c) {
      if (planted[kind][c] == 0) {
        std::printf(" – |");
      } else {
        std::printf(" %d / %d |", found[kind][c], planted[kind][c]);
      }
    }
    std::printf("\n");
  }
  std::printf("| recall |");
  for (int c = 0; c < columns; ++c) {
    int f = 0, p = 0;
    for (SecretKind kind : allSecretKinds) f += found[kind][c], p += planted[kind][c];
    std::printf(" %.3f |", p ? static_cast<double>(f) / p : 0.0);
  }
  std::printf("\n| false alarms (pages) |");
  for (int c = 0; c < columns; ++c) std::printf(" %d (%d) |", falseAlarms[c], pages[c]);
  std::printf("\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  int qtArgc = 1;
  QGuiApplication application(qtArgc, argv);  // fonts for drawing the screens
  if (argc > 1 && std::string(argv[1]) == "--table")
    return printTable(argc > 2 ? std::max(1, std::atoi(argv[2])) : 1,
                      argc > 3 && std::string(argv[3]) == "candidates",
                      std::string(argc > 1 ? argv[argc - 1] : "") == "pieces");
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
