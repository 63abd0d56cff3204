#pragma once

#include <vector>

#include "core/ScreenGeometry.h"
#include "core/TextLineFinder.h"

namespace lumacap {

// Decides from a line's pixels alone, before any recognition, which parts
// of it can hold a secret, so that only those are read at full cost. Text
// in terminals and editors is set on a grid of glyph-wide cells: the pieces
// of ink start a glyph's width apart, and words are parted by gaps of a
// space's width. A secret's value is a long unbroken word (keys
// and tokens are 12 characters and more), read with the two words before it
// that may name it (`aws_secret_access_key = …`, `Authorization: Bearer …`);
// a short value follows its name at the start of a line (`PASSWORD=…`,
// `secret: …`, `-----BEGIN RSA PRIVATE KEY-----`), so a line's first four
// words are read too.
class SecretCandidates {
 public:
  // A word this many glyphs long or longer can be a key or a token.
  static constexpr int longestPlainWord = 11;
  // Words read at the start of every line, and before every long word.
  static constexpr int leadingWords = 4;
  static constexpr int namingWords = 2;

  // The words of a line: its ink parted where a gap is about a space wide,
  // each box as high as the line's box.
  static std::vector<PixelRect> words(const GrayPixels& image, const PixelRect& line);

  // The parts of the line to read, each the words it holds with a margin of
  // background, left to right; the whole line when they make most of it.
  static std::vector<PixelRect> spans(const GrayPixels& image, const PixelRect& line);
};

}  // namespace lumacap
