#include "core/SecretDetector.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace lumacap {
namespace {

// ASCII classes; recognised text of other scripts never forms a key.
bool isLower(char c) { return c >= 'a' && c <= 'z'; }
bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return isLower(c) || isUpper(c); }
bool isAlnum(char c) { return isLetter(c) || isDigit(c); }
bool isSpace(char c) { return c == ' ' || c == '\t'; }
bool isWordChar(char c) { return isAlnum(c) || c == '_'; }
bool isUrlSafe(char c) { return isAlnum(c) || c == '_' || c == '-'; }
bool isTokenChar(char c) { return isUrlSafe(c) || c == '.'; }
bool isBase64(char c) { return isAlnum(c) || c == '+' || c == '/' || c == '='; }
// The characters of random strings; "=" only pads their end.
bool isUnpaddedRandomChar(char c) { return isAlnum(c) || c == '+' || c == '/' || c == '_' || c == '-'; }
bool isNameChar(char c) { return isWordChar(c) || c == '.' || c == '-'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

char lower(char c) { return isUpper(c) ? static_cast<char>(c - 'A' + 'a') : c; }

// Recognition mistakes one of these for another: compared folded together,
// and without case.
char confusable(char c) {
  switch (lower(c)) {
    case 'o':
      return '0';
    case 'i':
    case 'l':
    case '|':
    case '!':
      return '1';
    case 's':
      return '5';
    default:
      return lower(c);
  }
}

// Lower case with misread digits turned back into the letters of names
// ("passw0rd", "5ecret", "credentia1").
std::string nameFolded(std::string_view text) {
  std::string folded;
  folded.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '0':
        folded += 'o';
        break;
      case '1':
      case '|':
        folded += 'l';
        break;
      case '5':
        folded += 's';
        break;
      default:
        folded += lower(c);
    }
  }
  return folded;
}

// Where the prefix ends if the text has it at `at`; its "_" and "-" may have
// been read as a space, or as each other.
std::optional<size_t> prefixEnd(std::string_view text, size_t at, std::string_view prefix) {
  for (char expected : prefix) {
    if (at >= text.size()) return std::nullopt;
    const char c = text[at];
    const bool separator = (expected == '_' || expected == '-') && (c == '_' || c == '-' || c == ' ');
    if (!separator && confusable(c) != confusable(expected)) return std::nullopt;
    ++at;
  }
  return at;
}

size_t runOf(std::string_view text, size_t from, bool (*member)(char)) {
  size_t end = from;
  while (end < text.size() && member(text[end])) ++end;
  return end;
}

// Where the character recognition put in for one it misread ends ("@" for
// "0" or "a", "|" or "!" for "l", "é" for "6": a letter of another script),
// or `at` when there is none.
size_t misreadEnd(std::string_view text, size_t at) {
  if (at >= text.size()) return at;
  if (static_cast<unsigned char>(text[at]) >= 0x80) {
    while (at < text.size() && static_cast<unsigned char>(text[at]) >= 0x80) ++at;
    return at;
  }
  return std::string_view("@|!}];").find(text[at]) != std::string_view::npos ? at + 1 : at;
}

// A run of body characters, through the odd misread character.
size_t bodyRun(std::string_view text, size_t from, bool (*member)(char)) {
  size_t end = runOf(text, from, member);
  while (end > from && end + 1 < text.size()) {
    const size_t next = misreadEnd(text, end);
    if (next == end || next >= text.size() || !member(text[next])) break;
    end = runOf(text, next, member);
  }
  return end;
}

// Characters of a token without the spaces recognition put in it.
size_t lengthWithoutSpaces(std::string_view token) {
  return token.size() - static_cast<size_t>(std::count(token.begin(), token.end(), ' '));
}

struct Classes {
  int lower = 0, upper = 0, digits = 0, others = 0;
  int kinds() const { return (lower > 0) + (upper > 0) + (digits > 0); }
};

Classes classesOf(std::string_view text) {
  Classes classes;
  for (char c : text) {
    if (isLower(c)) {
      ++classes.lower;
    } else if (isUpper(c)) {
      ++classes.upper;
    } else if (isDigit(c)) {
      ++classes.digits;
    } else {
      ++classes.others;
    }
  }
  return classes;
}

// A piece of recognised text that is not a word of prose: letters mixed
// with digits, or a capital after a small letter ("fNVhEuj", "aYG4uy").
bool looksRandomPiece(std::string_view word) {
  // "postgres:16", "localhost:8080": a name and its tag or port.
  const size_t colon = word.find(':');
  if (colon != std::string_view::npos && colon > 0 && colon + 1 < word.size() &&
      std::all_of(word.begin() + static_cast<long>(colon) + 1, word.end(), isDigit))
    return false;
  const Classes classes = classesOf(word);
  if (classes.digits > 0 && classes.lower + classes.upper > 0) return true;
  for (size_t i = 1; i < word.size(); ++i) {
    if (isUpper(word[i]) && isLower(word[i - 1])) return true;
  }
  return classes.upper >= 2 && classes.lower >= 2 && word.size() >= 6;
}

// A piece of one or two letters or digits, or three that are not a small
// word ("key", "the"): recognition splits them off random strings ("…9 j 8NEt…").
bool isShortPiece(std::string_view word) {
  if (word.empty() || word.size() > 3 || !std::all_of(word.begin(), word.end(), isAlnum)) return false;
  return word.size() < 3 || !std::all_of(word.begin(), word.end(), isLower);
}

bool isJoiner(char c) { return c == '_' || c == '-' || c == '/' || c == '.' || c == ':' || c == '='; }

// Recognition splits long tokens into words, at punctuation ("sk_ live",
// "xoxb - 1234") and between runs of random characters: those go back
// together. Words of prose stay apart.
bool startsWithKeyPrefix(std::string_view word);

bool glued(std::string_view left, std::string_view right, bool leftRandom, bool rightRandom) {
  if (left.empty() || right.empty()) return false;
  if (isJoiner(left.back()) || right.front() == '_' || right.front() == '-' || right.front() == '.' ||
      right.front() == ':')
    return true;
  // A key of its own begins after the space, not more of the one before it.
  return leftRandom && rightRandom && !startsWithKeyPrefix(right);
}

// A line's words joined as one text (by a space unless they are glued), and
// where each word starts in it.
struct LineText {
  TextLine words;
  std::string text;
  std::vector<size_t> starts;
  bool cutLeft = false, cutRight = false;  // the image's edge cuts the line
  // With the right edge cut: where what recognition made of the glyph the
  // edge cut in two begins (a quote, a "!", a letter of another script), or
  // the text's end.
  size_t rightEdge = std::string::npos;
};

// The odd character at a line's end that is what is left of a glyph the
// image's right edge cut in two: up to three bytes of neither letters,
// digits nor spaces.
size_t rightEdgeOf(std::string_view text) {
  size_t edge = text.size();
  while (edge > 0 && text.size() - edge < 3 && !isAlnum(text[edge - 1]) && !isSpace(text[edge - 1]) &&
         text[edge - 1] != '=')
    --edge;
  return edge;
}

size_t characterCount(std::string_view text) {
  return static_cast<size_t>(std::count_if(
      text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xc0) != 0x80; }));
}

// Recognition sometimes gives a word a box that runs on over the words
// after it (up to the end of the line): such a box ends a character's width
// before the next word begins, that width taken from the line's other words.
TextLine withBoxesInOrder(TextLine words) {
  const auto runsOver = [&](size_t i) {
    return i + 1 < words.size() && words[i].bounds.right() > words[i + 1].bounds.x;
  };
  std::vector<double> advances;
  for (size_t i = 0; i < words.size(); ++i) {
    if (words[i].text.size() >= 3 && !runsOver(i))
      advances.push_back(words[i].bounds.width / static_cast<double>(words[i].text.size()));
  }
  double advance = 0;
  if (!advances.empty()) {
    const auto middle = advances.begin() + static_cast<long>(advances.size() / 2);
    std::nth_element(advances.begin(), middle, advances.end());
    advance = *middle;
  }
  for (size_t i = 0; i + 1 < words.size(); ++i) {
    Rect& box = words[i].bounds;
    const double next = words[i + 1].bounds.x;
    if (runsOver(i) && box.x < next - advance) box.width = next - advance - box.x;
  }
  // A word less than half as wide as its characters ("\"sk" over a quote's
  // few pixels) goes where they are: ending a character before the next
  // word when there is room for a separator recognition read as a space,
  // else against it, its characters one advance apart.
  for (size_t i = 0; i + 1 < words.size(); ++i) {
    TextWord& word = words[i];
    const double count = static_cast<double>(characterCount(word.text));
    if (advance <= 0 || count < 2 || word.bounds.width >= 0.5 * count * advance) continue;
    const double next = words[i + 1].bounds.x;
    const bool room = i == 0 || next - words[i - 1].bounds.right() >= (count + 1) * advance;
    const double left = (room ? next - advance : next) - count * advance;
    word.bounds = {left, word.bounds.y, count * advance, word.bounds.height};
    word.glyphs.clear();
    for (double at = 0; at < count; ++at)
      word.glyphs.push_back({left + at * advance, word.bounds.y, advance, word.bounds.height});
  }
  return words;
}

LineText joined(const TextLine& recognised) {
  LineText line{withBoxesInOrder(recognised), {}, {}, false, false};
  const TextLine& words = line.words;
  // Random pieces, and short pieces beside one.
  std::vector<bool> random(words.size());
  for (size_t i = 0; i < words.size(); ++i) random[i] = looksRandomPiece(words[i].text);
  for (size_t i = 0; i < words.size(); ++i) {
    if (random[i] || !isShortPiece(words[i].text)) continue;
    random[i] = (i > 0 && looksRandomPiece(words[i - 1].text)) ||
                (i + 1 < words.size() && looksRandomPiece(words[i + 1].text));
  }
  for (size_t i = 0; i < words.size(); ++i) {
    if (i > 0 && !glued(words[i - 1].text, words[i].text, random[i - 1], random[i])) line.text += ' ';
    line.starts.push_back(line.text.size());
    line.text += words[i].text;
  }
  return line;
}

struct Span {
  size_t line = 0;
  size_t begin = 0;  // bytes of the line's text
  size_t end = 0;
};

// A token's keys by their documented shapes: a prefix, then a body of some
// characters and length.
struct PrefixRule {
  SecretKind kind;
  std::string_view prefix;
  bool (*body)(char);
  size_t shortest;
  size_t longest;
  bool mixed = false;   // the body holds letters and digits (not a word)
  size_t expected = 0;  // the body's usual length, where it has one
};

// Characters more than a cut inside a word says, covered on its side.
constexpr size_t cutSlack = 3;
// Pixels around a secret's characters that redaction covers too.
constexpr double redactionMargin = 2;

// Longer prefixes before the shorter ones they begin with.
constexpr PrefixRule prefixRules[] = {
    {SecretKind::anthropicKey, "sk-ant-", isUrlSafe, 30, 250, false, 101},
    {SecretKind::openAIKey, "sk-proj-", isUrlSafe, 30, 250},
    {SecretKind::openAIKey, "sk-svcacct-", isUrlSafe, 30, 250},
    {SecretKind::openAIKey, "sk-admin-", isUrlSafe, 30, 250},
    {SecretKind::stripeKey, "sk_live_", isAlnum, 20, 250},
    {SecretKind::stripeKey, "rk_live_", isAlnum, 20, 250},
    {SecretKind::openAIKey, "sk-", isUrlSafe, 20, 250, true},
    {SecretKind::githubToken, "github_pat_", isWordChar, 40, 100, false, 82},
    {SecretKind::githubToken, "ghp_", isAlnum, 30, 40, false, 36},
    {SecretKind::githubToken, "gho_", isAlnum, 30, 40, false, 36},
    {SecretKind::githubToken, "ghu_", isAlnum, 30, 40, false, 36},
    {SecretKind::githubToken, "ghs_", isAlnum, 30, 40, false, 36},
    {SecretKind::githubToken, "ghr_", isAlnum, 30, 40, false, 36},
    {SecretKind::gitlabToken, "glpat-", isUrlSafe, 18, 30, false, 20},
    {SecretKind::slackToken, "xoxa-", isUrlSafe, 10, 250, true, 48},
    {SecretKind::slackToken, "xoxb-", isUrlSafe, 10, 250, true, 48},
    {SecretKind::slackToken, "xoxp-", isUrlSafe, 10, 250, true, 48},
    {SecretKind::slackToken, "xoxr-", isUrlSafe, 10, 250, true, 48},
    {SecretKind::slackToken, "xoxs-", isUrlSafe, 10, 250, true, 48},
    {SecretKind::googleAPIKey, "AIza", isUrlSafe, 33, 37, false, 35},
    {SecretKind::awsAccessKeyID, "AKIA", isAlnum, 15, 17},
    {SecretKind::awsAccessKeyID, "ASIA", isAlnum, 15, 17},
    {SecretKind::awsAccessKeyID, "AGPA", isAlnum, 15, 17},
    {SecretKind::awsAccessKeyID, "AIDA", isAlnum, 15, 17},
    {SecretKind::awsAccessKeyID, "AROA", isAlnum, 15, 17},
    {SecretKind::awsAccessKeyID, "ANPA", isAlnum, 15, 17},
    {SecretKind::awsAccessKeyID, "APKA", isAlnum, 15, 17},
};

bool startsWithKeyPrefix(std::string_view word) {
  return prefixEnd(word, 0, "eyJ").has_value() ||
         std::any_of(std::begin(prefixRules), std::end(prefixRules),
                     [&](const PrefixRule& rule) { return prefixEnd(word, 0, rule.prefix).has_value(); });
}

// Where the next piece of a token ends that recognition split off with a
// space ("AIzamV 1Ugwu…", "…9. eyJIH- kSM0…"), perhaps after a misread
// character ("AIza9xW} ZL87…"); nothing when no piece of the token's
// characters follows, or another key begins there.
std::optional<size_t> nextPieceEnd(std::string_view text, size_t end, bool (*member)(char)) {
  size_t at = misreadEnd(text, end);
  if (at >= text.size() || !isSpace(text[at])) return std::nullopt;
  at = runOf(text, at, isSpace);
  if (at >= text.size() || !member(text[at]) || startsWithKeyPrefix(text.substr(at))) return std::nullopt;
  return bodyRun(text, at, member);
}

int caseChangesOf(std::string_view text) {
  int changes = 0;
  for (size_t i = 1; i < text.size(); ++i) {
    changes += (isUpper(text[i]) && isLower(text[i - 1])) || (isLower(text[i]) && isUpper(text[i - 1]));
  }
  return changes;
}

// Where a token ends that a rule's prefix begins at `at`; nothing when the
// body is too short, too long or not of the rule's kind.
std::optional<size_t> tokenEnd(std::string_view text, size_t at, const PrefixRule& rule, size_t edge) {
  const std::optional<size_t> bodyStart = prefixEnd(text, at, rule.prefix);
  if (!bodyStart) return std::nullopt;
  size_t end = bodyRun(text, *bodyStart, rule.body);
  // What reads as a misread character may be where the key ends ("…7mC@github.com").
  if (end - *bodyStart > rule.longest) end = runOf(text, *bodyStart, rule.body);
  // Shorter than such keys are where recognition put a space in it: the
  // next pieces go on.
  const size_t wanted = std::max(rule.shortest, rule.expected);
  while (lengthWithoutSpaces(text.substr(*bodyStart, end - *bodyStart)) < wanted) {
    const std::optional<size_t> next = nextPieceEnd(text, end, rule.body);
    if (!next || lengthWithoutSpaces(text.substr(*bodyStart, *next - *bodyStart)) > rule.longest) break;
    end = *next;
  }
  const size_t length = lengthWithoutSpaces(text.substr(*bodyStart, end - *bodyStart));
  // The image's edge cut the body: what is left of it is enough.
  const bool cut = end >= edge && length >= 6 && length < rule.shortest;
  if ((length < rule.shortest && !cut) || length > rule.longest) return std::nullopt;
  const Classes body = classesOf(text.substr(*bodyStart, length));
  if (rule.mixed && !cut && (body.digits == 0 || body.lower + body.upper == 0)) return std::nullopt;
  if (cut && body.digits == 0 && caseChangesOf(text.substr(*bodyStart, length)) < 2 &&
      rule.kind != SecretKind::awsAccessKeyID)
    return std::nullopt;
  // A cut token takes in what is left of the glyph the edge cut.
  if (cut) return text.size();
  // Access key ids are upper case: a word that happens to begin like one is not.
  if (rule.kind == SecretKind::awsAccessKeyID && body.lower > 2) return std::nullopt;
  return end;
}

// The name components of an identifier: split at "_", ".", "-" and at
// lower-to-upper case changes ("accessToken"), folded.
std::vector<std::string> components(std::string_view name) {
  std::vector<std::string> parts;
  std::string part;
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (c == '_' || c == '.' || c == '-') {
      if (!part.empty()) parts.push_back(nameFolded(part));
      part.clear();
      continue;
    }
    if (isUpper(c) && i > 0 && isLower(name[i - 1]) && !part.empty()) {
      parts.push_back(nameFolded(part));
      part.clear();
    }
    part += c;
  }
  if (!part.empty()) parts.push_back(nameFolded(part));
  return parts;
}

bool namesASecret(std::string_view component) {
  for (std::string_view word : {"password", "passwd", "passphrase", "secret", "token", "apikey", "credential",
                                "credentials", "secretkey", "accesskey", "privatekey"}) {
    if (component.ends_with(word)) return true;
  }
  return component == "pwd";
}

bool qualifiesKey(std::string_view component) {
  for (std::string_view word :
       {"api", "secret", "access", "private", "auth", "master", "signing", "encryption", "client", "app"}) {
    if (component == word) return true;
  }
  return false;
}

// Whether an identifier names a secret: its last component does
// ("DB_PASSWORD", "client_secret", "aws_secret_access_key"), allowing a few
// endings that still name the value ("SECRET_KEY_BASE"). "token_type",
// "max_tokens" and "password_file" do not.
bool isSecretName(std::string_view name) {
  std::vector<std::string> parts = components(name);
  while (parts.size() > 1 && (parts.back() == "base" || parts.back() == "value")) parts.pop_back();
  if (parts.empty()) return false;
  const std::string& last = parts.back();
  if (namesASecret(last)) return true;
  return last == "key" && parts.size() > 1 && qualifiesKey(parts[parts.size() - 2]);
}

// "SIGNING_KEY", "stripeKey": a key of some kind, secret when its value
// looks drawn at random.
bool isKeyName(std::string_view name) {
  const std::vector<std::string> parts = components(name);
  return parts.size() > 1 && parts.back() == "key";
}

// Whether a line mentions secrets by name: a word with a component that
// names a secret, "key", "auth" or "bearer".
bool mentionsSecrets(std::string_view text) {
  size_t at = 0;
  while (at < text.size()) {
    if (!isNameChar(text[at])) {
      ++at;
      continue;
    }
    const size_t end = runOf(text, at, isNameChar);
    for (const std::string& part : components(text.substr(at, end - at))) {
      if (namesASecret(part) || part == "key" || part == "auth" || part == "authorization" ||
          part == "bearer" || part == "secrets" || part == "tokens" || part == "passwords")
        return true;
    }
    at = end;
  }
  return false;
}

// Hexadecimal digits, as recognition reads a digest: all of them but one in
// ten, with its slips (l for 1, O for 0, S for 5) and letters of other
// scripts for the odd digit. A random key's characters are half as often
// such digits.
bool isHexOnly(std::string_view text) {
  long ascii = 0, hex = 0;
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80 || !isAlnum(c)) continue;
    ++ascii;
    hex += isHex(confusable(c));
  }
  return ascii > 0 && hex * 10 >= ascii * 9;
}

// An identifier of words run together ("getAccessTokenFromSession2"): each
// capital begins a word of two small letters or more, with a digit or two.
bool isCamelWords(std::string_view text) {
  int digits = 0;
  for (size_t at = 0; at < text.size();) {
    if (isDigit(text[at])) {
      ++digits;
      ++at;
      continue;
    }
    const size_t lowers = runOf(text, at + (isUpper(text[at]) ? 1 : 0), isLower);
    if (lowers - at < 3 && !(at == 0 && lowers > at)) return false;
    at = lowers;
  }
  return digits <= 2;
}

// 8-4-4-4-12 hexadecimal digits.
bool isUUID(std::string_view text) {
  if (text.size() != 36) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? text[i] != '-' : !isHex(text[i])) return false;
  }
  return true;
}

// A name of words with short ids joined to it by "-" or "_" (a pod's
// "payments-api-7d9f8c6b5d-x2k4p", a package's "numpy-1.26.2").
bool isNameWithIds(std::string_view text) {
  const size_t first = runOf(text, 0, isLower);
  if (first < 3 || first >= text.size() || (text[first] != '-' && text[first] != '_')) return false;
  for (size_t at = 0; at < text.size();) {
    const size_t end = runOf(text, at, [](char c) { return isAlnum(c) || c == '.'; });
    if (end - at > 10) return false;
    at = end + 1;
  }
  return true;
}

// Words joined by "-", "_" or "/" (identifiers, paths, package names).
bool isWordsJoined(std::string_view text) {
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = runOf(text, at, isAlnum);
    const Classes part = classesOf(text.substr(at, end - at));
    if (part.digits > 1 || (part.upper > 0 && part.lower > 0 && part.upper > 2)) return false;
    at = end + 1;
  }
  return true;
}

// A string that looks drawn at random rather than written: long enough,
// letters and digits mixed, varied characters, and none of the shapes of
// hashes, ids and identifiers that fill ordinary code and logs.
bool looksRandom(std::string_view token, size_t shortest) {
  if (token.size() < shortest) return false;
  const Classes classes = classesOf(token);
  if (classes.kinds() < 2 || classes.lower + classes.upper < 4) return false;
  if (classes.digits == 0 && caseChangesOf(token) < 4) return false;
  if (isHexOnly(token) || isUUID(token) || isWordsJoined(token) || isCamelWords(token) ||
      isNameWithIds(token))
    return false;
  return SecretDetector::entropy(token) >= 3.5;
}

bool isPlaceholder(std::string_view value) {
  if (value.empty()) return true;
  if (std::all_of(value.begin(), value.end(), [&](char c) { return c == value.front(); })) return true;
  const std::string folded = nameFolded(value);
  for (std::string_view word : {"null", "none", "nil", "true", "false", "undefined", "string", "required",
                                "optional", "redacted", "hidden", "empty"}) {
    if (folded == word) return true;
  }
  return false;
}

class Scan {
 public:
  Scan(const std::vector<TextLine>& lines, const Rect& image) : image_(image) {
    lines_.reserve(lines.size());
    for (const TextLine& line : lines) {
      lines_.push_back(joined(line));
      LineText& added = lines_.back();
      if (image.isEmpty() || line.empty()) continue;
      // Within about half a character of the edge.
      const Rect& first = line.front().bounds;
      const Rect& last = line.back().bounds;
      added.cutLeft = first.x <= image.x + std::max(3.0, first.height * 0.4);
      added.cutRight = last.right() >= image.right() - std::max(3.0, last.height * 0.4);
      if (added.cutRight) added.rightEdge = rightEdgeOf(added.text);
    }
    claimed_.resize(lines_.size());
  }

  std::vector<SecretFinding> run() {
    findPrivateKeys();
    findPrivateKeyEnds();
    forEachLine([this](size_t line) { findWebTokens(line); });
    forEachLine([this](size_t line) { findPrefixedKeys(line); });
    forEachLine([this](size_t line) { findAWSSecretKeys(line); });
    forEachLine([this](size_t line) { findURLPasswords(line); });
    forEachLine([this](size_t line) { findBearerValues(line); });
    forEachLine([this](size_t line) { findAssignments(line); });
    forEachLine([this](size_t line) { findRandomStrings(line); });
    forEachLine([this](size_t line) { findCutTokens(line); });
    std::sort(findings_.begin(), findings_.end(), [](const Found& a, const Found& b) {
      return std::pair(a.spans.front().line, a.spans.front().begin) <
             std::pair(b.spans.front().line, b.spans.front().begin);
    });
    std::vector<SecretFinding> result;
    for (const Found& found : findings_) result.push_back(finding(found));
    return result;
  }

 private:
  struct Found {
    SecretKind kind;
    std::vector<Span> spans;
  };

  template <typename Each>
  void forEachLine(Each each) {
    for (size_t line = 0; line < lines_.size(); ++line) each(line);
  }

  std::string_view text(size_t line) const { return lines_[line].text; }

  // Whether a token that ends at `end` runs into the image's right edge.
  bool atRightEdge(size_t line, size_t end) const { return end >= lines_[line].rightEdge; }

  bool free(const Span& span) const {
    return std::none_of(claimed_[span.line].begin(), claimed_[span.line].end(),
                        [&](const Span& taken) { return taken.begin < span.end && span.begin < taken.end; });
  }

  // Keeps a finding unless an earlier, more specific one covers any of it.
  bool add(SecretKind kind, std::vector<Span> spans) {
    if (spans.empty() || !std::all_of(spans.begin(), spans.end(), [&](const Span& s) { return free(s); }))
      return false;
    for (const Span& span : spans) claimed_[span.line].push_back(span);
    findings_.push_back({kind, std::move(spans)});
    return true;
  }

  bool add(SecretKind kind, size_t line, size_t begin, size_t end) {
    return add(kind, std::vector<Span>{{line, begin, end}});
  }

  // Tokens start where a word does, or after punctuation (quotes, "=", ":").
  static bool startsToken(std::string_view text, size_t at) { return at == 0 || !isAlnum(text[at - 1]); }

  void findPrivateKeys() {
    for (size_t line = 0; line < lines_.size(); ++line) {
      // The BEGIN line, perhaps with its start or end cut by the image's edge.
      const std::string folded = nameFolded(text(line));
      const bool begins =
          folded.find("begin") != std::string::npos && folded.find("private") != std::string::npos;
      const bool cutBegin = lines_[line].cutLeft && folded.find("private key") != std::string::npos &&
                            folded.find("end") == std::string::npos;
      if (!begins && !cutBegin) continue;
      size_t last = line;
      bool ended = false;
      for (size_t next = line + 1; next < lines_.size() && !ended; ++next) {
        ended = isBlockEnd(text(next));
        // Without its end in the picture the block goes on while lines look like its base64.
        if (!ended && !looksLikeBase64Line(text(next))) break;
        last = next;
      }
      addBlock(line, last);
      line = last;
    }
  }

  // The end of a block whose beginning is above the image: the base64 lines
  // over its END line.
  void findPrivateKeyEnds() {
    for (size_t line = 1; line < lines_.size(); ++line) {
      if (!isBlockEnd(text(line))) continue;
      size_t first = line;
      while (first > 0 && looksLikeBase64Line(text(first - 1))) --first;
      if (first < line) addBlock(first, line);
    }
  }

  // "-----END RSA PRIVATE KEY-----", perhaps cut after "PRIVATE" or before "KEY".
  static bool isBlockEnd(std::string_view text) {
    const std::string folded = nameFolded(text);
    return folded.find("begin") == std::string::npos && folded.find("private") != std::string::npos &&
           (folded.find("end") != std::string::npos || folded.find("private k") != std::string::npos);
  }

  // A block's lines, whole. A BEGIN or END line without its last dashes
  // whose last word ends within three characters of the image's right edge
  // was cut by it (recognition read no part of the glyphs the edge cut).
  void addBlock(size_t first, size_t last) {
    std::vector<Span> spans;
    for (size_t covered = first; covered <= last; ++covered) {
      LineText& line = lines_[covered];
      spans.push_back({covered, 0, line.text.size()});
      if ((covered != first && covered != last) || image_.isEmpty() || line.words.empty() ||
          line.text.ends_with('-'))
        continue;
      const TextWord& word = line.words.back();
      const double advance =
          word.bounds.width / static_cast<double>(std::max<size_t>(1, characterCount(word.text)));
      if (word.bounds.right() >= image_.right() - 3 * advance) {
        line.cutRight = true;
        line.rightEdge = std::min(line.rightEdge, line.text.size());
      }
    }
    add(SecretKind::privateKey, std::move(spans));
  }

  // Mostly base64, whatever recognition made of a few characters (a letter
  // of another script for one, a space put in now and then).
  static bool looksLikeBase64Line(std::string_view text) {
    long others = 0, spaces = 0, characters = 0;
    for (size_t at = 0; at < text.size(); at = std::max(at + 1, misreadEnd(text, at))) {
      ++characters;
      spaces += isSpace(text[at]);
      others += !isBase64(text[at]) && !isSpace(text[at]);
    }
    return characters >= 16 && others * 10 <= characters && spaces * 8 <= characters;
  }

  // header.payload.signature, base64url, the header a JSON object ("eyJ").
  // Recognition may lose or misread the dots between them, so a long run
  // from "eyJ" on is taken as one too; and it splits the token with spaces,
  // so the pieces after one go on until the signature is there.
  void findWebTokens(size_t line) {
    const std::string_view line_text = text(line);
    for (size_t at = 0; at + 3 < line_text.size(); ++at) {
      if (!startsToken(line_text, at) || !prefixEnd(line_text, at, "eyJ")) continue;
      size_t end = bodyRun(line_text, at, isTokenChar);
      while (!hasSignature(line_text.substr(at, end - at))) {
        const std::optional<size_t> next = nextPieceEnd(line_text, end, isTokenChar);
        if (!next || !continuesWebToken(line_text.substr(at, end - at), line_text.substr(end, *next - end)))
          break;
        end = *next;
      }
      const bool cut = atRightEdge(line, end) && lengthWithoutSpaces(line_text.substr(at, end - at)) >= 16;
      if (cut) end = line_text.size();
      // "eyJ" after a dot begins the payload: the header before it goes
      // with it, what the left edge left of it too.
      size_t begin = at;
      if (at > 1 && line_text[at - 1] == '.' && isUrlSafe(line_text[at - 2])) {
        begin = at - 1;
        while (begin > 0 && isUrlSafe(line_text[begin - 1])) --begin;
      }
      const std::string_view token = line_text.substr(begin, end - begin);
      const size_t length = lengthWithoutSpaces(token);
      const auto dots = std::count(token.begin(), token.end(), '.');
      if (!cut && (length < 36 || (dots < 2 && length < 60))) continue;
      if (add(SecretKind::jsonWebToken, line, begin, end)) at = end;
    }
  }

  // Two dots, and after the second a signature as long as the shortest
  // (HMAC-SHA256's 43 characters).
  static bool hasSignature(std::string_view token) {
    if (std::count(token.begin(), token.end(), '.') < 2) return false;
    return lengthWithoutSpaces(token.substr(token.rfind('.') + 1)) >= 43;
  }

  // Before the signature, a word of prose after the token's pieces ends it;
  // inside the signature any piece goes on ("…dHcOT6203 lof q8kR…").
  static bool continuesWebToken(std::string_view token, std::string_view piece) {
    if (std::count(token.begin(), token.end(), '.') >= 2) return true;
    const std::string_view word = piece.substr(runOf(piece, 0, isSpace));
    return word.size() < 3 || !std::all_of(word.begin(), word.end(), isLower);
  }

  void findPrefixedKeys(size_t line) {
    const std::string_view line_text = text(line);
    for (size_t at = 0; at < line_text.size(); ++at) {
      if (!startsToken(line_text, at)) continue;
      for (const PrefixRule& rule : prefixRules) {
        if (const std::optional<size_t> end = tokenEnd(line_text, at, rule, lines_[line].rightEdge)) {
          if (add(rule.kind, line, at, *end)) at = *end;
          break;
        }
      }
    }
  }

  bool nearAccessKeyID(size_t line) const {
    return std::any_of(findings_.begin(), findings_.end(), [&](const Found& found) {
      const size_t other = found.spans.front().line;
      return found.kind == SecretKind::awsAccessKeyID && other + 2 >= line && other <= line + 2;
    });
  }

  // 40 characters of base64, on a line that names AWS's secret key or within
  // two lines of an access key id.
  void findAWSSecretKeys(size_t line) {
    const std::string_view line_text = text(line);
    const std::string folded = nameFolded(line_text);
    const bool named = folded.find("aws") != std::string::npos && folded.find("secret") != std::string::npos;
    if (!named && !nearAccessKeyID(line)) return;
    for (size_t at = 0; at < line_text.size();) {
      if (line_text[at] == '=') {  // an assignment's, or padding: a key does not begin with it
        ++at;
        continue;
      }
      const size_t end = bodyRun(line_text, at, isBase64);
      const std::string_view token = line_text.substr(at, end - at);
      // The edge may have cut it: what is left of it is enough.
      const bool cut = (atRightEdge(line, end) || (at == 0 && lines_[line].cutLeft)) && token.size() >= 12;
      if (startsToken(line_text, at) && token.size() <= 42 && looksRandom(token, cut ? 12 : 38) &&
          !afterDigestName(line_text, at) && !isDigestOrData(line_text, at))
        add(SecretKind::awsSecretKey, line, at,
            cut && end >= lines_[line].rightEdge ? line_text.size() : end);
      at = std::max(end, at + 1);
    }
  }

  // scheme://user:password@host: the password. Recognition puts spaces
  // round the ":" and the "//" ("redis: //default : pa…"), in the user name
  // for a "_" it lost ("app user"), in the password beside its punctuation
  // ("…WU! 98@"), and in the host after a dot or round its port's colon
  // ("@db. internal :5432"); it reads "@" as "a", "q", "Q" or "©": the
  // URL's shape holds through them.
  void findURLPasswords(size_t line) {
    const std::string_view line_text = text(line);
    for (size_t at = line_text.find("//"); at != std::string_view::npos; at = line_text.find("//", at + 2)) {
      size_t scheme = at;
      if (scheme > 0 && isSpace(line_text[scheme - 1])) --scheme;
      if (scheme < 2 || line_text[scheme - 1] != ':' || !isLetter(line_text[scheme - 2])) continue;
      const size_t user = at + 2;
      size_t colon = runOf(line_text, user, isNameChar);
      if (colon == user) continue;
      if (colon + 1 < line_text.size() && isSpace(line_text[colon]) && isNameChar(line_text[colon + 1]))
        colon = runOf(line_text, colon + 1, isNameChar);
      if (colon < line_text.size() && isSpace(line_text[colon])) ++colon;
      if (colon >= line_text.size() || line_text[colon] != ':') continue;
      const size_t begin = runOf(line_text, colon + 1, [](char c) { return c == ' '; });
      if (begin >= line_text.size() || begin > colon + 2) continue;
      const std::optional<AtSign> sign = atSignAfter(line_text, begin, true);
      size_t end = sign ? sign->at : 0;
      // The image's right edge cut the URL after its password began (a
      // port is digits only: "localhost:8080", ":5432," before a glyph the
      // edge cut).
      if (!sign) {
        end = runOf(line_text, begin,
                    [](char c) { return std::string_view(" /?\"'<>").find(c) == std::string_view::npos; });
        const std::string_view read = line_text.substr(
            begin, std::min(end, lines_[line].rightEdge) - std::min(begin, lines_[line].rightEdge));
        if (!atRightEdge(line, end) || read.size() <= 4 || std::all_of(read.begin(), read.end(), isDigit))
          continue;
      }
      const std::string_view password = line_text.substr(begin, end - begin);
      if (isPlaceholder(password) ||
          std::string_view("$%{<").find(password.front()) != std::string_view::npos)
        continue;
      add(SecretKind::urlPassword, line, begin, end);
    }
  }

  struct AtSign {
    size_t at = 0;  // the "@" or what recognition made of it
    bool misread = false;
  };

  // Where a URL's password that begins at `from` ends: at the "@" with a
  // host after it, else at the first "a", "q", "Q" or "©" with one before
  // any dot (a password of digits alone is a port before a misread
  // character). Spaces in it only beside its punctuation; a colon only
  // when `colons`.
  static std::optional<AtSign> atSignAfter(std::string_view text, size_t from, bool colons) {
    std::optional<AtSign> misread;
    bool looked = false;
    for (size_t at = from; at < text.size(); ++at) {
      const char c = text[at];
      if (isSpace(c)) {
        if (at == from || at + 1 >= text.size() ||
            !(isPunctuation(text[at - 1]) || isPunctuation(text[at + 1])))
          break;
        continue;
      }
      if (std::string_view("/?\"'<>").find(c) != std::string_view::npos || (c == ':' && !colons)) break;
      if (at == from) continue;
      looked = looked || c == '.';  // past a dot the host has begun: no misread "@" after it
      const size_t width = text.substr(at).starts_with("\u00a9") ? 2 : 1;
      if (c == '@' && hostAfter(text, at + 1)) return AtSign{at, false};
      if (!looked && (width == 2 || c == 'a' || c == 'q' || c == 'Q') && hostAfter(text, at + width)) {
        const std::string_view password = text.substr(from, at - from);
        looked = true;
        if (!std::all_of(password.begin(), password.end(), isDigit)) misread = AtSign{at, true};
      }
    }
    return misread;
  }

  // A password's punctuation, beside which recognition puts spaces.
  static bool isPunctuation(char c) { return c == '!' || c == '#' || c == '%' || c == '*'; }

  // A host name after a URL's "@", with the spaces recognition put after
  // its dots and round its port's colon, up to the path, a quote, a space
  // or the line's end.
  static bool hostAfter(std::string_view text, size_t from) {
    std::string host;
    for (size_t at = from; at < text.size(); ++at) {
      const char c = text[at];
      if (isSpace(c)) {
        const bool beside = (!host.empty() && (host.back() == '.' || host.back() == ':')) ||
                            (at + 1 < text.size() && (text[at + 1] == '.' || text[at + 1] == ':'));
        if (beside) continue;
        break;
      }
      if (std::string_view("/?\"'<>,;)]").find(c) != std::string_view::npos) break;
      if (!isLower(c) && !isDigit(c) && c != '-' && c != '.' && c != ':') return false;
      host += c;
    }
    return isHostName(host);
  }

  // A host name with a dot or a port: small letters, digits, "-" and ".".
  static bool isHostName(std::string_view host) {
    const size_t port = host.find(':');
    const std::string_view name = host.substr(0, port);
    if (name.empty() || !isLower(name.front()) || !std::all_of(name.begin(), name.end(), [](char c) {
          return isLower(c) || isDigit(c) || c == '-' || c == '.';
        }))
      return false;
    if (port == std::string_view::npos) return name.find('.') != std::string_view::npos && name.back() != '.';
    const std::string_view number = host.substr(port + 1);
    return !number.empty() && std::all_of(number.begin(), number.end(), isDigit);
  }

  // "Authorization: <scheme> <value>" and "Bearer <value>": the value.
  void findBearerValues(size_t line) {
    const std::string_view line_text = text(line);
    const std::string folded = nameFolded(line_text);
    for (std::string_view marker : {"authorization:", "bearer "}) {
      for (size_t at = folded.find(marker); at != std::string::npos; at = folded.find(marker, at + 1)) {
        if (at > 0 && isAlnum(folded[at - 1])) continue;
        size_t value = runOf(line_text, at + marker.size(), isSpace);
        if (marker.front() == 'a') {
          // A scheme word (Bearer, Basic, Token) goes before the value.
          const size_t word = runOf(line_text, value, isLetter);
          if (word < line_text.size() && isSpace(line_text[word]) && word - value <= 7)
            value = runOf(line_text, word, isSpace);
        }
        const size_t end = runOf(line_text, value, [](char c) {
          return !isSpace(c) && c != '"' && c != '\'' && c != ',' && c != ';';
        });
        const std::string_view token = line_text.substr(value, end - value);
        if (token.size() < 8 || std::string_view("$%{<").find(token.front()) != std::string_view::npos ||
            classesOf(token).digits == 0)
          continue;
        add(SecretKind::bearerToken, line, value, end);
      }
    }
  }

  // name = value, name: value, name => value, name := value, where the name
  // names a secret and the value is neither a placeholder nor code.
  void findAssignments(size_t line) {
    const std::string_view line_text = text(line);
    for (size_t at = 0; at < line_text.size();) {
      if (!isNameChar(line_text[at]) || (at > 0 && isNameChar(line_text[at - 1]))) {
        ++at;
        continue;
      }
      const size_t nameEnd = runOf(line_text, at, isNameChar);
      const std::string_view name = line_text.substr(at, nameEnd - at);
      // "${API_TOKEN:?…}" expands a variable; it assigns nothing.
      const bool expanded = at > 0 && (line_text[at - 1] == '{' || line_text[at - 1] == '$');
      at = nameEnd;
      const bool keyName = !isSecretName(name) && isKeyName(name);
      if (expanded || (!isSecretName(name) && !keyName)) continue;
      std::optional<Span> value = assignedValue(line_text, nameEnd);
      // "--token value": an option of a command.
      if (!value && name.find("--") != std::string_view::npos) value = optionValue(line_text, nameEnd);
      if (value && keyName && !looksRandom(line_text.substr(value->begin, value->end - value->begin), 16))
        continue;
      if (value && add(SecretKind::assignedSecret, line, value->begin, value->end)) at = value->end;
    }
  }

  // The word after an option's name and a space, when it holds a digit
  // or a quote (a word of prose or a variable does not).
  static std::optional<Span> optionValue(std::string_view text, size_t nameEnd) {
    if (nameEnd >= text.size() || !isSpace(text[nameEnd])) return std::nullopt;
    const size_t begin = runOf(text, nameEnd, isSpace);
    if (begin >= text.size()) return std::nullopt;
    const bool quoted = text[begin] == '"' || text[begin] == '\'';
    const size_t from = begin + (quoted ? 1 : 0);
    const size_t end = runOf(text, from, [](char c) { return !isSpace(c) && c != '"' && c != '\''; });
    const std::string_view value = text.substr(from, end - from);
    if (value.size() < 6 || isPlaceholder(value) || value.front() == '-' ||
        std::string_view("$%{<([!&|>*?/~.").find(value.front()) != std::string_view::npos)
      return std::nullopt;
    if (!quoted && classesOf(value).digits == 0) return std::nullopt;
    return Span{0, from, end};
  }

  static std::optional<Span> assignedValue(std::string_view text, size_t nameEnd) {
    size_t at = nameEnd;
    if (at < text.size() && (text[at] == '"' || text[at] == '\'')) ++at;
    const size_t beforeOperator = at;
    at = runOf(text, at, isSpace);
    size_t operatorEnd = at;
    for (std::string_view op : {":=", "=>", "=", ":"}) {
      if (text.substr(at, op.size()) == op) {
        operatorEnd = at + op.size();
        break;
      }
    }
    if (operatorEnd == at || (operatorEnd < text.size() && text[operatorEnd] == '=')) return std::nullopt;
    const bool spaced = at != beforeOperator || (operatorEnd < text.size() && isSpace(text[operatorEnd]));
    const bool colon = text[at] == ':' && operatorEnd == at + 1;
    at = runOf(text, operatorEnd, isSpace);
    if (at >= text.size()) return std::nullopt;

    size_t begin = at, end = at;
    const char quote = text[at];
    const bool quoted = quote == '"' || quote == '\'' || quote == '`';
    if (quoted) {
      begin = at + 1;
      end = text.find(quote, begin);
      if (end == std::string_view::npos) end = text.size();
    } else {
      end = runOf(text, at, [](char c) { return !isSpace(c) && c != ',' && c != ';'; });
    }
    const std::string_view value = text.substr(begin, end - begin);
    if (value.size() < 5 || isPlaceholder(value)) return std::nullopt;
    if (std::string_view("$%{<([!&|>*?").find(value.front()) != std::string_view::npos) return std::nullopt;
    // A call, a lookup or a signature ("os.environ[…]", "getpass(…)", "str) ->") is code.
    // So is an expansion whose "$" recognition misread ("S{API_TOKEN:?…}").
    if (value.find_first_of("()[]<>{}") != std::string_view::npos) return std::nullopt;
    if (quoted && value.find(' ') != std::string_view::npos) return std::nullopt;
    // Unquoted words after a space or a colon are code or prose: a type
    // ("password: str"), a variable ("token = self.token"), a sentence, a
    // word before what recognition made of the next one's start ("await:").
    const Classes classes = classesOf(value);
    const std::string_view word = value.substr(0, value.find_last_not_of(":;,") + 1);
    if (!quoted && (spaced || colon) && classes.digits == 0 &&
        std::all_of(word.begin(), word.end(), [](char c) { return isNameChar(c); }))
      return std::nullopt;
    return Span{0, begin, end};
  }

  // Long random strings on a line that names secrets, or under a short line
  // that does and ends with a colon ("Your API key:").
  void findRandomStrings(size_t line) {
    const bool named = mentionsSecrets(text(line)) ||
                       (line > 0 && lines_[line - 1].words.size() <= 5 &&
                        std::string_view(text(line - 1)).ends_with(":") && mentionsSecrets(text(line - 1)));
    if (!named) return;
    const std::string_view line_text = text(line);
    for (size_t at = 0; at < line_text.size();) {
      size_t end = bodyRun(line_text, at, isUnpaddedRandomChar);
      while (end < line_text.size() && line_text[end] == '=') ++end;  // base64 padding
      const bool path = line_text[at] == '/' || line_text[at] == '~' || line_text[at] == '.';
      if (end > at && startsToken(line_text, at) && !path) {
        // Base64 padding and surrounding dashes are not part of the secret.
        const std::string_view token = line_text.substr(at, end - at);
        const size_t shortest = atRightEdge(line, end) ? 8 : 20;
        if (looksRandom(token, shortest) && !afterDigestName(line_text, at) && !isDigestOrData(line_text, at))
          add(SecretKind::highEntropy, line, at, end);
      }
      at = std::max(end, at + 1);
    }
  }

  // A long random run of a key's alphabet (base62, base64url, base64, a
  // JSON Web Token's dots) that the image's left or right edge cuts: the
  // rest of a key whose prefix or name is gone, or the start of one whose
  // end is. Its pieces between punctuation must look random, so that names
  // of pods, packages, paths and branches do not; hexadecimal digests and
  // padded base64 data do not either. A short value alone on a line whose
  // start the edge cut, in the shape of a password, is taken too.
  void findCutTokens(size_t line) {
    const std::string_view line_text = text(line);
    if (lines_[line].cutLeft) {
      // What recognition made of the glyph the edge cut in two, then the
      // token, through the spaces recognition put in it.
      size_t begin = 0;
      while (begin < std::min<size_t>(3, line_text.size()) && !isCutTokenChar(line_text[begin]) &&
             !isSpace(line_text[begin]) && line_text[begin] != ',')
        ++begin;
      size_t end = bodyRun(line_text, begin, isCutTokenChar);
      while (const std::optional<size_t> next = nextPieceEnd(line_text, end, isCutTokenChar)) {
        const std::string_view piece = line_text.substr(end, *next - end);
        const std::string_view word = piece.substr(runOf(piece, 0, isSpace));
        if (word.size() >= 3 && std::all_of(word.begin(), word.end(), isLower)) break;  // prose
        end = *next;
      }
      if (!addCutToken(line, begin, end)) {
        addCutPassword(line, begin);
        addCutCapitals(line);
      }
      // The end of a URL's password, its host after it, past what
      // recognition made of the glyph the edge cut ("/ym40FR#21@db…").
      size_t from = 0;
      while (from < std::min<size_t>(2, line_text.size()) && !isAlnum(line_text[from]) &&
             !isSpace(line_text[from]))
        ++from;
      if (const std::optional<AtSign> sign = atSignAfter(line_text, from, false)) {
        std::string password(line_text.substr(from, sign->at - from));
        const bool spaced = std::erase(password, ' ') > 0;
        const Classes classes = classesOf(password);
        // Not a name before a mail address's "@" ("<jane@example.com>").
        const bool mixed =
            classes.kinds() >= 2 || std::any_of(password.begin(), password.end(), isPunctuation);
        // Nor a digest's digits run into a file's name ("…b855_release.tar.gz").
        const bool strong = password.size() >= 6 && classes.digits > 0 && classes.lower + classes.upper > 0 &&
                            !isHexOnly(password);
        if (password.size() >= 4 && mixed && ((!spaced && !sign->misread) || strong))
          add(SecretKind::urlPassword, line, 0, sign->at);
      }
    }
    if (lines_[line].cutRight) {
      const size_t edge = lines_[line].rightEdge;
      size_t begin = edge;
      while (begin > 0 && isCutTokenChar(line_text[begin - 1])) --begin;
      addCutToken(line, begin, line_text.size());
    }
  }

  static bool isCutTokenChar(char c) { return isTokenChar(c) || c == '+' || c == '/'; }

  bool addCutToken(size_t line, size_t begin, size_t end) {
    const std::string_view token = text(line).substr(begin, end - begin);
    if (lengthWithoutSpaces(token) < 14 || afterDigestName(text(line), begin) ||
        isDigestOrData(text(line), begin) || (end < text(line).size() && text(line)[end] == '='))
      return false;
    // Its pieces between punctuation and spaces: those that look random
    // (not words, not hexadecimal digits, whatever the edge made of one or
    // two, read with recognition's usual slips: l for 1, O for 0, S for 5),
    // and an access key id's run of capitals and digits. Without a word
    // among them, every piece but a digest's counts.
    size_t random = 0, unlikeWords = 0;
    bool words = false, capitals = false;
    std::string characters;
    for (size_t at = 0; at < token.size();) {
      const size_t stop = runOf(token, at, isAlnum);
      const std::string_view segment = token.substr(at, stop - at);
      characters += segment;
      const auto notHex =
          std::count_if(segment.begin(), segment.end(), [](char c) { return !isHex(confusable(c)); });
      const Classes classes = classesOf(segment);
      const bool run = segment.size() >= 12 && classes.lower == 0 && classes.digits > 0 && classes.upper >= 6;
      capitals = capitals || run;
      if (segment.size() >= 4 && notHex >= 2 && notHex * 5 > static_cast<long>(segment.size()) &&
          (looksRandomPiece(segment) || run) && !isCamelWords(segment))
        random += segment.size();
      words = words || (classes.digits == 0 && segment.size() >= 3 && !looksRandomPiece(segment)) ||
              (segment.size() >= 6 && isCamelWords(segment));
      if (!std::all_of(segment.begin(), segment.end(), isHex)) unlikeWords += segment.size();
      at = stop + 1;
    }
    const auto notHex =
        std::count_if(characters.begin(), characters.end(), [](char c) { return !isHex(confusable(c)); });
    if (!words && notHex * 4 >= static_cast<long>(characters.size())) random = std::max(random, unlikeWords);
    if (random < 14 || SecretDetector::entropy(characters) < (capitals ? 3.0 : 3.5)) return false;
    const auto dots = std::count(token.begin(), token.end(), '.');
    return add(dots >= 1 && dots <= 2 ? SecretKind::jsonWebToken : SecretKind::cutToken, line, begin, end);
  }

  // "…kXSzp.734\"," under a left edge that cut its name: a value of letters
  // of both cases and digits, with a password's punctuation perhaps (a
  // space recognition put beside a "!" or "#" taken out), or letters mixed
  // with digits and a number after a "-" or "." ("…PCOE1-801"), and nothing
  // but its closing quote after it. A "!" or "#" makes one letter not of
  // hexadecimal digits enough ("…SgaF!133").
  void addCutPassword(size_t line, size_t begin) {
    const std::string_view line_text = text(line);
    const auto member = [](char c) { return isAlnum(c) || c == '!' || c == '#' || c == '.' || c == '-'; };
    size_t end = runOf(line_text, begin, member);
    if (end > begin && end + 1 < line_text.size() && isSpace(line_text[end]) &&
        (line_text[end - 1] == '!' || line_text[end - 1] == '#' || line_text[end + 1] == '!' ||
         line_text[end + 1] == '#'))
      end = runOf(line_text, end + 1, member);
    std::string value(line_text.substr(begin, end - begin));
    std::erase(value, ' ');
    // After it, a closing quote, perhaps read as a letter of another script ("…#259°").
    std::string_view rest =
        line_text.substr(std::min(line_text.size(), line_text.find_first_not_of("\"',; ", end)));
    if (rest.size() <= 3 &&
        std::all_of(rest.begin(), rest.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
      rest = {};
    if (value.size() < 8 || value.size() > 24 || !rest.empty()) return;
    const Classes classes = classesOf(value);
    const bool punctuated = value.find_first_of("!#") != std::string_view::npos;
    const size_t separator = value.find_first_of(".-");
    const std::string_view head = std::string_view(value).substr(0, separator);
    const Classes headClasses = classesOf(head);
    const bool numbered = separator != std::string::npos && head.size() >= 5 &&
                          value.size() - separator >= 3 && value.size() - separator <= 5 &&
                          headClasses.digits > 0 && headClasses.others == 0 &&
                          headClasses.digits < static_cast<int>(head.size()) && !isCamelWords(head) &&
                          std::all_of(value.begin() + static_cast<long>(separator) + 1, value.end(), isDigit);
    if (classes.digits == 0 || (!punctuated && !numbered && (classes.lower == 0 || classes.upper == 0)))
      return;
    // Not a file's name or an identifier, nor a digest's hexadecimal digits
    // read with recognition's slips.
    const auto notHex =
        std::count_if(value.begin(), value.end(), [](char c) { return !isHex(confusable(c)); });
    if (notHex < (punctuated ? 1 : 2) || isWordsJoined(value) || isCamelWords(value)) return;
    add(SecretKind::cutToken, line, begin, end);
  }

  // "…TDJBXAGGQGGXHZ" under a left edge that cut an access key id's name
  // and prefix: capitals (and digits) alone on the line after what the
  // edge left of a glyph, with as few vowels as letters drawn at random
  // have (a word in capitals has two in five), not a digest's digits.
  void addCutCapitals(size_t line) {
    const std::string_view line_text = text(line);
    size_t begin = 0;
    while (begin < std::min<size_t>(3, line_text.size()) && !isAlnum(line_text[begin])) ++begin;
    const size_t end = runOf(line_text, begin, [](char c) { return isUpper(c) || isDigit(c); });
    const std::string_view run = line_text.substr(begin, end - begin);
    if (run.size() < 12 || run.size() > 20 ||
        line_text.substr(end).find_first_not_of("\"',; ") != std::string_view::npos)
      return;
    const auto vowels = std::count_if(run.begin(), run.end(), [](char c) {
      return std::string_view("AEIOU").find(c) != std::string_view::npos;
    });
    const Classes classes = classesOf(run);
    if (classes.upper < 8 || vowels * 10 > classes.upper * 3 || isHexOnly(run)) return;
    add(SecretKind::cutToken, line, begin, end);
  }

  // Digests are named by their algorithm ("SHA256:…", "sha512-…"): a
  // fingerprint or a checksum, not a secret, also after a character of the
  // digest recognition misread ("SHA256:Q1)Jm5…").
  static bool afterDigestName(std::string_view text, size_t at) {
    size_t word = at;
    while (word > 0 && !isSpace(text[word - 1])) --word;
    if (word >= 2 && text[word - 2] == ':') {  // "SHA256: Q1Jm…"
      --word;
      while (word > 0 && !isSpace(text[word - 1])) --word;
    }
    const std::string before = nameFolded(text.substr(word, at - word));
    for (std::string_view digest : digestNames) {
      if (before.find(nameFolded(digest)) != std::string::npos) return true;
    }
    return false;
  }

  static constexpr std::string_view digestNames[] = {"sha256:", "sha512-", "sha384-", "sha1-",
                                                     "md5:",    "sha256-", "sha512:"};

  // "sha512-…" integrity values, and the data of "data:…;base64," URIs.
  static bool isDigestOrData(std::string_view text, size_t at) {
    // Also what the left edge left of the name: its number at least, perhaps
    // after a character of it misread ("a512-", "1512 -").
    std::string from = nameFolded(text.substr(at, 10));
    std::erase(from, ' ');
    for (std::string_view digest : digestNames) {
      const std::string name = nameFolded(digest);
      for (size_t cut = 0; cut + 4 <= name.size(); ++cut) {
        const size_t found = from.find(std::string_view(name).substr(cut));
        if (found != std::string::npos && found <= (cut > 0 ? 1u : 0u)) return true;
      }
    }
    std::string before = nameFolded(text.substr(0, at));
    std::erase(before, ' ');
    return before.find("base64,") != std::string::npos;
  }

  // The boxes of a finding: for each line piece, the part of each word it
  // covers, by its share of the word's characters.
  SecretFinding finding(const Found& found) const {
    SecretFinding result{found.kind, {}};
    bool estimated = false;
    for (const Span& span : found.spans) {
      const LineText& line = lines_[span.line];
      std::optional<Rect> box;
      for (size_t i = 0; i < line.starts.size(); ++i) {
        const TextWord& word = line.words[i];
        const size_t start = line.starts[i];
        const size_t stop = start + word.text.size();
        if (stop <= span.begin || start >= span.end || word.text.empty()) continue;
        const size_t first = std::max(span.begin, start) - start, last = std::min(span.end, stop) - start;
        if (const std::optional<Rect> glyphs = glyphsBox(word, first, last)) {
          box = box ? united(*box, *glyphs) : *glyphs;
          continue;
        }
        estimated = true;
        // Without the characters' boxes, recognition may have dropped or
        // added characters before a cut inside a word: a few more of its
        // characters are covered there.
        const double length = static_cast<double>(word.text.size());
        const double slack = static_cast<double>(cutSlack);
        const double from = std::max(0.0, static_cast<double>(std::max(span.begin, start) - start) -
                                              (span.begin > start ? slack : 0.0)) /
                            length;
        const double to = std::min(length, static_cast<double>(std::min(span.end, stop) - start) +
                                               (span.end < stop ? slack : 0.0)) /
                          length;
        const Rect piece{word.bounds.x + word.bounds.width * from, word.bounds.y,
                         word.bounds.width * (to - from), word.bounds.height};
        box = box ? united(*box, piece) : piece;
      }
      if (!box) continue;
      // From the top of the line's tallest letters to the bottom of its
      // descenders, whether the secret has any or not ("AKIA…" ends at the
      // baseline; its neighbours' "_" and "y" go below it).
      // A line without a letter that descends ("AKIA…", "36KF2…" alone on
      // it) ends at the baseline: as deep again as descenders go (a block's
      // lines go as deep as its base64 below).
      auto [top, bottom] = band(line.words);
      if (found.kind != SecretKind::privateKey &&
          line.text.find_first_of("gjpqy_,;()[]{}|@$") == std::string::npos)
        bottom += 0.3 * (bottom - top);
      if (top < bottom) *box = united(*box, Rect{box->x, top, box->width, bottom - top});
      // What is left of a glyph the image's edge cut belongs to the
      // secret that runs into the edge.
      const std::string_view before = std::string_view(line.text).substr(0, span.begin);
      const bool fromEdge = before.size() <= 3 && std::none_of(before.begin(), before.end(), [](char c) {
                              return isAlnum(c) || isSpace(c);
                            });
      if (line.cutLeft && fromEdge && box->x > image_.x) {
        box->width += box->x - image_.x;
        box->x = image_.x;
      }
      if (line.cutRight && span.end >= line.rightEdge)
        box->width = std::max(box->width, image_.right() - box->x);
      result.boxes.push_back(*box);
    }
    result.placed = !estimated && !result.boxes.empty();
    // A block's lines share its left edge, and the lines between its first
    // and last their right edge too (without the characters' boxes, all of
    // them both), so a line whose dashes or edges went unread is covered
    // all the same; and each line as deep as the deepest (a BEGIN line has
    // no descenders).
    if (result.boxes.size() > 1) {
      double left = result.boxes.front().x, right = result.boxes.front().right(), height = 0;
      for (const Rect& box : result.boxes) {
        left = std::min(left, box.x);
        right = std::max(right, box.right());
        height = std::max(height, box.height);
      }
      for (size_t i = 0; i < result.boxes.size(); ++i) {
        Rect& box = result.boxes[i];
        const bool inner = estimated || (i > 0 && i + 1 < result.boxes.size());
        const double boxRight = inner ? right : box.right();
        box = {left, box.y, boxRight - left, height};
      }
    }
    return result;
  }

  // Where a line's words are, top to bottom; not a word taller than one and
  // a half times the line's usual word (one recognition ran into the line
  // below).
  static std::pair<double, double> band(const TextLine& words) {
    std::vector<double> heights;
    for (const TextWord& word : words) heights.push_back(word.bounds.height);
    if (heights.empty()) return {0, 0};
    const auto middle = heights.begin() + static_cast<long>(heights.size() / 2);
    std::nth_element(heights.begin(), middle, heights.end());
    double top = 0, bottom = 0;
    for (const TextWord& word : words) {
      if (word.bounds.height > *middle * 1.5 || word.bounds.height <= 0) continue;
      if (top >= bottom) {
        top = word.bounds.y, bottom = word.bounds.bottom();
      } else {
        top = std::min(top, word.bounds.y), bottom = std::max(bottom, word.bounds.bottom());
      }
    }
    return {top, bottom};
  }

  // The part of a word that bytes [first, last) take, between the word's
  // top and bottom, when recognition placed each of its characters: both
  // their share of the word's box (which the glyphs' ink bounds), as a
  // monospaced font sets them, and their own boxes (which recognition
  // places less precisely), within the word; nothing otherwise.
  static std::optional<Rect> glyphsBox(const TextWord& word, size_t first, size_t last) {
    size_t character = 0, from = 0, to = 0;
    for (size_t at = 0; at < word.text.size(); ++at) {
      if ((static_cast<unsigned char>(word.text[at]) & 0xc0) == 0x80) continue;  // inside a character
      if (at < first) from = character + 1;
      if (at < last) to = character + 1;
      ++character;
    }
    if (character == 0 || character != word.glyphs.size() || to <= from) return std::nullopt;
    const double share = word.bounds.width / static_cast<double>(character);
    // A glyph more than one and a half characters wide took in its
    // neighbour (a "_" before it) or the line's end after it: a
    // character's width of it on its inner side stands for it.
    std::vector<Rect> glyphs = word.glyphs;
    for (size_t i = 0; i < glyphs.size(); ++i) {
      if (glyphs[i].width <= share * 1.5) continue;
      if (i == 0 && glyphs.size() > 1) glyphs[i].x = glyphs[i].right() - share;
      glyphs[i].width = share;
    }
    // A word wider or narrower than its characters' glyph boxes say lost or
    // gained a character in recognition: its characters are not placed.
    double glyphWidths = 0;
    for (const Rect& glyph : glyphs) glyphWidths += glyph.width;
    const double glyphShare = (glyphs.back().right() - glyphs.front().x) / static_cast<double>(character);
    if (glyphShare <= 0 || std::abs(share - glyphShare) > share * 0.08 || glyphWidths <= 0)
      return std::nullopt;
    // The characters' cells as their share of the word sets them, no more
    // than a quarter of a character beyond their glyphs' ink.
    const double slack = share * 0.25;
    const double left =
        std::max({word.bounds.x, glyphs[from].x - slack,
                  std::min(word.bounds.x + share * static_cast<double>(from), glyphs[from].x)});
    const double right =
        std::min({word.bounds.right(), glyphs[to - 1].right() + slack,
                  std::max(word.bounds.x + share * static_cast<double>(to), glyphs[to - 1].right())});
    return Rect{left, word.bounds.y, std::max(0.0, right - left), word.bounds.height};
  }

  static Rect united(const Rect& a, const Rect& b) {
    const double left = std::min(a.x, b.x), top = std::min(a.y, b.y);
    return {left, top, std::max(a.right(), b.right()) - left, std::max(a.bottom(), b.bottom()) - top};
  }

  std::vector<LineText> lines_;
  std::vector<std::vector<Span>> claimed_;
  std::vector<Found> findings_;
  Rect image_;
};

}  // namespace

std::vector<SecretFinding> SecretDetector::find(const std::vector<TextLine>& lines, const Rect& image) {
  return Scan(lines, image).run();
}

std::vector<Rect> SecretDetector::redactionBoxes(const std::vector<SecretFinding>& findings) {
  std::vector<Rect> boxes;
  for (const SecretFinding& finding : findings) {
    for (const Rect& box : finding.boxes) {
      const double across = finding.placed ? redactionMargin : std::max(2.0, box.height);
      const double down = finding.placed ? redactionMargin : std::max(2.0, box.height * 0.3);
      boxes.push_back({box.x - across, box.y - down, box.width + 2 * across, box.height + 2 * down});
    }
  }
  return boxes;
}

std::string_view SecretDetector::name(SecretKind kind) {
  switch (kind) {
    case SecretKind::privateKey:
      return "private key block";
    case SecretKind::awsAccessKeyID:
      return "AWS access key id";
    case SecretKind::awsSecretKey:
      return "AWS secret key";
    case SecretKind::githubToken:
      return "GitHub token";
    case SecretKind::gitlabToken:
      return "GitLab token";
    case SecretKind::slackToken:
      return "Slack token";
    case SecretKind::stripeKey:
      return "Stripe live key";
    case SecretKind::googleAPIKey:
      return "Google API key";
    case SecretKind::openAIKey:
      return "OpenAI key";
    case SecretKind::anthropicKey:
      return "Anthropic key";
    case SecretKind::jsonWebToken:
      return "JSON Web Token";
    case SecretKind::bearerToken:
      return "Authorization bearer value";
    case SecretKind::urlPassword:
      return "password in a URL";
    case SecretKind::assignedSecret:
      return "assigned password or secret";
    case SecretKind::highEntropy:
      return "random string beside a secret's name";
    case SecretKind::cutToken:
      return "token cut by the image's edge";
  }
  return "secret";
}

TextLine SecretDetector::spreadWords(std::string_view text, const Rect& lineBounds) {
  TextLine words;
  if (text.empty()) return words;
  const double advance = lineBounds.width / static_cast<double>(text.size());
  for (size_t at = 0; at < text.size();) {
    if (isSpace(text[at])) {
      ++at;
      continue;
    }
    const size_t end = runOf(text, at, [](char c) { return !isSpace(c); });
    words.push_back({std::string(text.substr(at, end - at)),
                     {lineBounds.x + advance * static_cast<double>(at), lineBounds.y,
                      advance * static_cast<double>(end - at), lineBounds.height}});
    at = end;
  }
  return words;
}

double SecretDetector::entropy(std::string_view text) {
  if (text.empty()) return 0;
  std::array<int, 256> counts{};
  for (char c : text) ++counts[static_cast<unsigned char>(c)];
  double bits = 0;
  const double length = static_cast<double>(text.size());
  for (int count : counts) {
    if (count == 0) continue;
    const double share = count / length;
    bits -= share * std::log2(share);
  }
  return bits;
}

}  // namespace lumacap
