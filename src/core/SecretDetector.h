#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "core/ScreenGeometry.h"

namespace lumacap {

// One word as text recognition read it, with its box in image pixels.
struct TextWord {
  std::string text;  // UTF-8
  Rect bounds;
  // Its characters' boxes, one per character, where recognition placed them.
  std::vector<Rect> glyphs = {};

  bool operator==(const TextWord&) const = default;
};

// A recognised line: its words in reading order.
using TextLine = std::vector<TextWord>;

// What a possible secret looks like.
enum class SecretKind {
  privateKey,      // a PEM private-key block
  awsAccessKeyID,  // AKIA…, ASIA…
  awsSecretKey,    // 40 characters of base64 beside an access key id
  githubToken,     // ghp_, gho_, ghu_, ghs_, ghr_, github_pat_
  gitlabToken,     // glpat-
  slackToken,      // xoxa-, xoxb-, xoxp-, xoxr-, xoxs-
  stripeKey,       // sk_live_, rk_live_
  googleAPIKey,    // AIza…
  openAIKey,       // sk-…, sk-proj-…
  anthropicKey,    // sk-ant-…
  jsonWebToken,    // eyJ….eyJ….…
  bearerToken,     // the value of an Authorization header
  urlPassword,     // scheme://user:password@host
  assignedSecret,  // password = …, api_key: …
  highEntropy,     // a long random string beside a word such as "token"
  cutToken,        // a long random run of a key's alphabet that the image's edge cuts
};

inline constexpr std::array<SecretKind, 16> allSecretKinds = {
    SecretKind::privateKey,  SecretKind::awsAccessKeyID, SecretKind::awsSecretKey, SecretKind::githubToken,
    SecretKind::gitlabToken, SecretKind::slackToken,     SecretKind::stripeKey,    SecretKind::googleAPIKey,
    SecretKind::openAIKey,   SecretKind::anthropicKey,   SecretKind::jsonWebToken, SecretKind::bearerToken,
    SecretKind::urlPassword, SecretKind::assignedSecret, SecretKind::highEntropy,  SecretKind::cutToken};

// A possible secret and where it is: a box per line it spans, covering the
// secret's characters (not the name it is assigned to), placed from the
// characters' own boxes where recognition gave them, else estimated from
// their share of their words' boxes.
struct SecretFinding {
  SecretKind kind = SecretKind::highEntropy;
  std::vector<Rect> boxes;
  bool placed = false;  // every box from the characters' own boxes

  bool operator==(const SecretFinding&) const = default;
};

// Looks for secrets in recognised text: keys and tokens by their documented
// shapes, private-key blocks, passwords in URLs and assignments, and long
// random strings beside words that name secrets. Recognition confuses some
// characters (0 and O; 1, l and I; 5 and S), so prefixes and names are
// compared with those folded together. Each secret is reported once, by its
// most specific kind. Given the image's bounds, a token that runs into its
// left or right edge is taken for what the edge cut: a prefix without the
// rest of its body, or a long random body without its prefix.
class SecretDetector {
 public:
  static std::vector<SecretFinding> find(const std::vector<TextLine>& lines, const Rect& image = {});

  // The boxes to black out for the findings: each box with a margin, of two
  // pixels for the glyphs' anti-aliased edges where the characters were
  // placed, else for the odd character recognition did not place well
  // (about a character's width across, a little up and down).
  static std::vector<Rect> redactionBoxes(const std::vector<SecretFinding>& findings);

  // A short English name of the kind ("AWS access key id").
  static std::string_view name(SecretKind kind);

  // The words of a line of which only the text and the box are known, each
  // given its share of the box by its number of characters (as in a
  // monospaced font).
  static TextLine spreadWords(std::string_view text, const Rect& lineBounds);

  // Bits of information per character of the string's own character
  // frequencies (Shannon entropy).
  static double entropy(std::string_view text);
};

}  // namespace lumacap
