// Secrets in recognised text: their shapes, what recognition does to them,
// and the ordinary text that must not look like one.
#include "core/SecretDetector.h"

#include <gtest/gtest.h>

#include "core/TextCover.h"

namespace lumacap {
namespace {

// Lines of text as a monospaced font shows them: 10 pixels a character,
// 20 pixels a line.
std::vector<TextLine> screen(const std::vector<std::string>& lines) {
  std::vector<TextLine> result;
  for (size_t i = 0; i < lines.size(); ++i) {
    const double width = 10.0 * static_cast<double>(lines[i].size());
    result.push_back(
        SecretDetector::spreadWords(lines[i], Rect{0, 20.0 * static_cast<double>(i), width, 16}));
  }
  return result;
}

std::vector<SecretKind> kindsIn(const std::vector<std::string>& lines) {
  std::vector<SecretKind> kinds;
  for (const SecretFinding& finding : SecretDetector::find(screen(lines))) kinds.push_back(finding.kind);
  return kinds;
}

std::vector<SecretKind> kindsIn(const std::string& line) { return kindsIn(std::vector<std::string>{line}); }

using Kinds = std::vector<SecretKind>;

TEST(SecretDetectorTest, FindsKeysAndTokensByTheirDocumentedShapes) {
  EXPECT_EQ(kindsIn("export AWS_ACCESS_KEY_ID=AKIAIOSFODNN7EXAMPLE"), Kinds{SecretKind::awsAccessKeyID});
  EXPECT_EQ(kindsIn("GITHUB_TOKEN=ghp_16C7e42F292c6912E7710c838347Ae178B4a"), Kinds{SecretKind::githubToken});
  EXPECT_EQ(
      kindsIn(
          "github_pat_11ABCDEFG0123456789abc_abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVW"),
      Kinds{SecretKind::githubToken});
  EXPECT_EQ(kindsIn("curl --header \"PRIVATE-TOKEN: glpat-x8Hq2ZpLm4Nc7Vb0Rt5W\""),
            Kinds{SecretKind::gitlabToken});
  EXPECT_EQ(kindsIn("SLACK=xoxb-123456789012-1234567890123-AbCdEfGhIjKlMnOpQrStUvWx"),
            Kinds{SecretKind::slackToken});
  EXPECT_EQ(kindsIn("stripe.api_key = \"sk_live_4eC39HqLyjWDarjtT1zdp7dc\""), Kinds{SecretKind::stripeKey});
  EXPECT_EQ(kindsIn("const key = \"AIzaSyD-9tSrke72PouQMnMX-a7eZSW0jkFMBWY\";"),
            Kinds{SecretKind::googleAPIKey});
  EXPECT_EQ(kindsIn("OPENAI_API_KEY=sk-proj-Ab3dEf6hIj9kLm2nOp5qRs8tUv1wXy4zAb7cDe0fGh3i"),
            Kinds{SecretKind::openAIKey});
  EXPECT_EQ(kindsIn("sk-AbCdEfGhIjKlMnOpQrStT3BlbkFJ1a2b3c4d5e6f7g8h9i0j"), Kinds{SecretKind::openAIKey});
  EXPECT_EQ(
      kindsIn(
          "ANTHROPIC_API_KEY=sk-ant-api03-Xy7_Zq2-Ab3dEf6hIj9kLm2nOp5qRs8tUv1wXy4zAb7cDe0fGh3iJk6lMn9oPq2AA"),
      Kinds{SecretKind::anthropicKey});
  EXPECT_EQ(kindsIn("id_token=eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.dozjgNryP4J3jVmNHl0w5N_"
                    "XgL0n3I9PlFUP0THsR8U"),
            Kinds{SecretKind::jsonWebToken});
}

TEST(SecretDetectorTest, FindsSecretsByWhereTheyAreWritten) {
  EXPECT_EQ(
      kindsIn("curl -H \"Authorization: Bearer 7ThRdSAbike2j9zXfGeymgItnnvo437h\" https://api.example.com"),
      Kinds{SecretKind::bearerToken});
  EXPECT_EQ(kindsIn("DATABASE_URL=postgres://app:hunter2024!@db.internal:5432/app"),
            Kinds{SecretKind::urlPassword});
  EXPECT_EQ(kindsIn("password = \"Tr0ub4dor&3\""), Kinds{SecretKind::assignedSecret});
  EXPECT_EQ(kindsIn("DB_PASSWORD=hunter2024"), Kinds{SecretKind::assignedSecret});
  EXPECT_EQ(kindsIn("  \"client_secret\": \"q8v-Zr2pL0s9\","), Kinds{SecretKind::assignedSecret});
  EXPECT_EQ(kindsIn("Your new session token is FLGBl7syTGtHyaawLlGZneqW"), Kinds{SecretKind::highEntropy});
  // The key's name announced on the line above.
  EXPECT_EQ(kindsIn(std::vector<std::string>{"Your API key:", "Zx8kQ2mN5pR7tV9wY3bD6fH1"}),
            Kinds{SecretKind::highEntropy});
  // An option of a command, a key named as such with a random value.
  EXPECT_EQ(kindsIn("gh auth login --token Zx8kQ2mN5pR7"), Kinds{SecretKind::assignedSecret});
  EXPECT_EQ(kindsIn("export SIGNING_KEY=q8Vr2Lx9Tz4Wm7Kp1Nf6"), Kinds{SecretKind::assignedSecret});
  // A private key's body under its END line, its BEGIN line above the image.
  EXPECT_EQ(kindsIn(std::vector<std::string>{"Z1BjP5CE8Wm5a4E9qMcBvXwT0zL", "-----END RSA PRIVATE KEY-----"}),
            Kinds{SecretKind::privateKey});
  // The secret access key beside its access key id, whatever its name.
  // (not a digest beside it, read with slips)
  EXPECT_EQ(kindsIn(std::vector<std::string>{"AccessKeyId: AKIAIOSFODNN7EXAMPLE",
                                             "Key: wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY",
                                             "commit 9c1e5b7a3d2f4e8b6a0c9d7e5f3alb2c4dé6ek"}),
            (Kinds{SecretKind::awsAccessKeyID, SecretKind::awsSecretKey}));
}

TEST(SecretDetectorTest, APrivateKeyBlockIsOneSecretOverAllItsLines) {
  const std::vector<std::string> lines = {"$ cat id_rsa",
                                          "-----BEGIN RSA PRIVATE KEY-----",
                                          "MIIEpAIBAAKCAQEA3Tz2mr7SZiAMfQyuvBjM9Oi",
                                          "Z1BjP5CE8Wm5a4E9qMcBvXwT0zL",
                                          "-----END RSA PRIVATE KEY-----",
                                          "$ ls"};
  const std::vector<SecretFinding> findings = SecretDetector::find(screen(lines));
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings[0].kind, SecretKind::privateKey);
  ASSERT_EQ(findings[0].boxes.size(), 4u);
  EXPECT_EQ(findings[0].boxes.front().y, 20);
  EXPECT_EQ(findings[0].boxes.back().y, 80);
  // One width for all: the widest line's.
  for (const Rect& box : findings[0].boxes) EXPECT_EQ(box.width, 390);
  // Cut by the right edge after "PRIVATE": the BEGIN and END lines run to
  // it, as deep as the base64 between them (read with a space or a misread
  // letter in it), which has descenders.
  std::vector<TextLine> cut = screen(
      {"-----BEGIN RSA PRIVATE", "‘hMminMwnMzmFCs LAspddnvN6nROkxY4i YyUwleO1 FL¢", "-----END RSA PRIVATE"});
  for (TextWord& word : cut[0]) word.bounds = {word.bounds.x + 270, 0, word.bounds.width, 12};
  for (TextWord& word : cut[2]) word.bounds.x += 280;
  const std::vector<SecretFinding> block = SecretDetector::find(cut, Rect{0, 0, 500, 60});
  ASSERT_EQ(block.size(), 1u);
  ASSERT_EQ(block[0].boxes.size(), 3u);
  EXPECT_EQ(block[0].boxes.front(), (Rect{0, 0, 500, 16}));
  EXPECT_EQ(block[0].boxes.back().right(), 500);
}

TEST(SecretDetectorTest, BoxesCoverTheSecretAndNotItsName) {
  // "password=" is 9 characters: the value starts at 90 pixels; a few
  // characters before a cut inside a word are covered too.
  const auto findings = SecretDetector::find(screen({"password=Tr0ub4dor&3"}));
  ASSERT_EQ(findings.size(), 1u);
  ASSERT_EQ(findings[0].boxes.size(), 1u);
  EXPECT_EQ(findings[0].boxes[0], (Rect{60, 0, 140, 16}));
  // A secret that is a word of its own is that word's box.
  const auto bearer = SecretDetector::find(screen({"Authorization: Bearer 7ThRdSAbike2j9zXfGe"}));
  ASSERT_EQ(bearer.size(), 1u);
  EXPECT_EQ(bearer[0].boxes[0], (Rect{220, 0, 190, 16}));
  // As deep as its line: an access key id's capitals end at the baseline,
  // the "_" and "y" of its name go below it.
  std::vector<TextLine> aws = screen({"aws_access_key_id = AKIAIOSFODNN7EXAMPLE"});
  aws[0].back().bounds.height = 12;
  EXPECT_EQ(SecretDetector::find(aws).at(0).boxes.at(0), (Rect{200, 0, 200, 16}));
  // Alone on its line, without a descending letter: as deep again as descenders go.
  EXPECT_EQ(SecretDetector::find(screen({"4RF73WTWTGE7HAW"}), Rect{0, 0, 150, 16}).at(0).boxes.at(0).bottom(),
            20.8);
  // Redaction adds a margin: a character's width across, a little up and down.
  EXPECT_EQ(SecretDetector::redactionBoxes(bearer), (std::vector<Rect>{{204, -4.8, 222, 25.6}}));
  // From the characters' own boxes, 10 pixels apart, where recognition
  // gave the last glyph the rest of the line, or a word ("\"sk" of
  // "sk_live_") a few pixels for three characters.
  const auto placed = [](std::string text, double x, double glyphWidth = 8) {
    TextWord word{text, Rect{x, 0, 10.0 * static_cast<double>(text.size()), 16}};
    for (size_t i = 0; i < text.size(); ++i)
      word.glyphs.push_back({x + 10.0 * static_cast<double>(i), 0, 8, 16});
    word.glyphs.back().width = glyphWidth;
    return word;
  };
  const auto openAI = SecretDetector::find({{placed("KEY=sk-4eC39HqLyjWDarjtT1zdp7dcA", 0, 60)}});
  ASSERT_EQ(openAI.size(), 1u);
  EXPECT_TRUE(openAI[0].placed);
  EXPECT_EQ(openAI[0].boxes[0], (Rect{40, 0, 280, 16}));
  TextWord quoteAndPrefix = placed("\"sk", 170);
  quoteAndPrefix.bounds.width = 4;
  const auto stripe = SecretDetector::find({{placed("stripe.api_key", 0), placed("=", 150), quoteAndPrefix,
                                             placed("live", 210), placed("MQuP6LtJBPxXd8NCJ8bqpGmD", 260)}});
  ASSERT_EQ(stripe.size(), 1u);
  EXPECT_EQ(stripe[0].boxes[0], (Rect{180, 0, 320, 16}));
}

TEST(SecretDetectorTest, ToleratesWhatRecognitionDoesToTokens) {
  // 0 for O, l and 1 for I, 5 for S in prefixes and names.
  EXPECT_EQ(kindsIn("AKlA2OSFODNN7EXAMPLE"), Kinds{SecretKind::awsAccessKeyID});
  EXPECT_EQ(kindsIn("key = \"A1zaSyD-9tSrke72PouQMnMX-a7eZSW0jkFMBWY\""), Kinds{SecretKind::googleAPIKey});
  EXPECT_EQ(kindsIn("5k_live_4eC39HqLyjWDarjtT1zdp7dc"), Kinds{SecretKind::stripeKey});
  EXPECT_EQ(kindsIn("passw0rd: \"Tr0ub4dor&3\""), Kinds{SecretKind::assignedSecret});
  // Separators read as spaces, tokens split into words.
  EXPECT_EQ(kindsIn("STRIPE_KEY=sk Live KygKOTeW7e0e93ALRWfyIU2ghQCI1HxixB"), Kinds{SecretKind::stripeKey});
  EXPECT_EQ(kindsIn("SLACK BOT TOKEN=xoxb - 341560580981 - 6871650679704 -WMF8L98eBxetD1pYNO8DYU8H"),
            Kinds{SecretKind::slackToken});
  const auto split =
      SecretDetector::find(screen({"GITHUB_TOKEN=gho_yP5MWjU39gWYJgd6FOKKSgJ fNVhEuj aYG4uy"}));
  ASSERT_EQ(split.size(), 1u);
  EXPECT_EQ(split[0].kind, SecretKind::githubToken);
  EXPECT_EQ(split[0].boxes[0].right(), 550);  // through the last piece
  // A character misread as punctuation inside the body.
  EXPECT_EQ(kindsIn("stripe.api_key = \"sk_live_5TF1uCo9k748KC85XokepU64hFe@3QNgUhB1iBK33Gg1V43V\""),
            Kinds{SecretKind::stripeKey});
}

// The one finding in a line, and whether its box runs to the line's end.
bool foundThroughTheEnd(const std::string& line, SecretKind kind) {
  const std::vector<SecretFinding> findings = SecretDetector::find(screen({line}));
  return findings.size() == 1 && findings[0].kind == kind && findings[0].boxes.size() == 1 &&
         findings[0].boxes[0].right() == 10.0 * static_cast<double>(line.size());
}

TEST(SecretDetectorTest, KeysGoOnOverTheSpacesRecognitionPutInThem) {
  // Pieces after a space, up to the length such keys have.
  EXPECT_TRUE(
      foundThroughTheEnd("SLACK BOT TOKEN=xoxp-816131825038 - 0824786669277 - qumj BDHej HJURH2kYG3Xt7Ky",
                         SecretKind::slackToken));
  EXPECT_TRUE(
      foundThroughTheEnd("ANTHROPIC_API_KEY=sk-ant-api03-dkq_q-_yq0-1j14EkzXSIF9I3qT4rF12pbvIX- "
                         "IWbkmLRpFSERf dal -nSmzmBuPdbGZB7k7w9QuIZrdrQCOFUSTeYZPSbAA",
                         SecretKind::anthropicKey));
  // A misread character before the space.
  EXPECT_TRUE(foundThroughTheEnd(
      "https://maps.googleapis.com/maps/api/js?key=AIza9xW} ZL87HTYXeF CH667L82TbP9ZVDV9EUPM",
      SecretKind::googleAPIKey));
  // A token's pieces up to its signature, its dots split off.
  EXPECT_TRUE(foundThroughTheEnd(
      "jwt: eyJhbGci0iJTUZTINiIsInR5ScCIGIkpxVCI9. eyJIH- kSM00kIbGIZ9KBH6zkdvrP2FyDKIDOHGpcndM9 "
      ". dHcOT6203 lof q8kR186cVFf6dz_syyZkam_OfBQ-3XI",
      SecretKind::jsonWebToken));
  EXPECT_TRUE(
      foundThroughTheEnd("Cookie: session=eyJhbGciO0iJIUZIINiIsInR5cCI6IkpXVCI9.eyIJVeadA5Qz_ "
                         "LDtOSyqmN-7HsrFB9-9BIHZM7vWzBifjBb8pJ4wRWtvK-0j5  rilhl43aa8E6l7ZdzTVWM. "
                         "2JvInk6B5VyRXRWA5ZxLGe1A0j QPW7kedJ501RvSht8",
                         SecretKind::jsonWebToken));
  // A key of its own after the space is not more of the one before.
  EXPECT_EQ(kindsIn("xoxb-123456789012-1234567890123-AbCdEf sk_live_4eC39HqLyjWDarjtT1zdp7dc"),
            (Kinds{SecretKind::slackToken, SecretKind::stripeKey}));
  // Prose after a token's header is not its payload.
  EXPECT_EQ(
      kindsIn("the header eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9 is followed by a payload and a signature"),
      Kinds{});
}

TEST(SecretDetectorTest, PasswordsInURLsAsRecognitionReadsThem) {
  // "@" read as "a" before the host name: the password ends there.
  const std::string misreadAt =
      "DATABASE_URL=postgres://app_user:kvOiM2B41A%2180agit.example.com/acme/api.git";
  const auto findings = SecretDetector::find(screen({misreadAt}));
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings[0].kind, SecretKind::urlPassword);
  const double end = 10.0 * static_cast<double>(misreadAt.find("agit"));
  EXPECT_LT(findings[0].boxes[0].right(), end + 40);  // up to a cut's slack past the password
  EXPECT_GE(findings[0].boxes[0].right(), end);
  // The "_" of the user name read as a space; spaces round ":" and "//"
  // and beside the password's punctuation; "@" read as "a" or "q".
  for (const std::string line : {"DATABASE _URL=postgres://app user: Zh1NgtUGID!01@db. internal :5432/app",
                                 "git clone https: //jane:F3NmgtrFoe! 46agit.example.com/acme/api.git",
                                 "redis: //default: fqpF8sIu4F! 96qgit.example.com/acme/api.git"})
    EXPECT_EQ(kindsIn(line), Kinds{SecretKind::urlPassword}) << line;
  // No "@" and no host after a "Q"; a port before what looks like one.
  EXPECT_EQ(kindsIn("curl http://admin:QWERTY"), Kinds{});
  EXPECT_EQ(kindsIn("curl http://localhost:8080a.example.com"), Kinds{});
  EXPECT_EQ(kindsIn("http://intranet now: mail jane@example.com"), Kinds{});
  EXPECT_EQ(kindsIn("redis://cache:6379 QUEUED"), Kinds{});
}

TEST(SecretDetectorTest, AWordBoxThatRunsOverTheNextWordsEndsBeforeThem) {
  // Recognition gave the first word the whole line's width; its characters
  // are as wide as the second word's (10 pixels).
  const std::vector<TextLine> line = {{{"TOKEN=xoxp-816131825038", Rect{0, 0, 1000, 16}},
                                       {"-0824786669277-qumjBDHejHJURH2kYG3Xt7Ky", Rect{240, 0, 390, 16}}}};
  const std::vector<SecretFinding> findings = SecretDetector::find(line);
  ASSERT_EQ(findings.size(), 1u);
  // "xoxp-" begins 6 characters in; a cut's slack of 3 before it.
  EXPECT_EQ(findings[0].boxes[0], (Rect{30, 0, 600, 16}));
}

// Given the image's bounds: what its left or right edge cuts.
TEST(SecretDetectorTest, TokensTheImagesEdgeCuts) {
  const auto cut = [](const std::string& line) {
    Kinds kinds;
    for (const SecretFinding& finding :
         SecretDetector::find(screen({line}), Rect{0, 0, 10.0 * static_cast<double>(line.size()), 16}))
      kinds.push_back(finding.kind);
    return kinds;
  };
  const std::string slackBody = "123456789012-1234567890123-AbCdEfGhIjKlMnOpQrStUvWx";  // "xoxb-" cut off
  EXPECT_EQ(cut(slackBody), Kinds{SecretKind::cutToken});
  EXPECT_EQ(kindsIn(slackBody), Kinds{});  // whole, it is no known shape
  EXPECT_EQ(cut("JhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.dozjgNryP4J3jVm"),
            Kinds{SecretKind::jsonWebToken});
  EXPECT_EQ(cut("GITHUB_TOKEN=ghp_16C7e42F"), Kinds{SecretKind::githubToken});
  // What is left of the glyph the edge cut does not end a token before it.
  EXPECT_EQ(cut("aws_access_key_id = AKIAOILPUEQSLW'"), Kinds{SecretKind::awsAccessKeyID});
  // Base64 with "+" and "/", a key id's capitals, a URL-safe body, and a
  // password alone before its closing quote.
  for (const std::string line :
       {"}6pfWIBXL+ivL1SS2LWE/ryigM2qhQj9", "4RF73WTWTGE7HAW", "zGgHXf2Yh_rt-Ds5A851\"", "kXSzp.734\",",
        "LEMPa! 848\",", "PCOE1-801\"", "TDJBXAGGQGGXHZ", "- JVYANPMEHYHIOM", "\\SgaF!133\",", "NVO76#259°"})
    EXPECT_EQ(cut(line), Kinds{SecretKind::cutToken}) << line;
  // A JSON Web Token's payload takes in what the edge left of its header.
  const std::string jwt = "kpXVCJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.dozjgNryP4J3jVm";
  const auto token =
      SecretDetector::find(screen({jwt}), Rect{0, 0, 10.0 * static_cast<double>(jwt.size()), 16});
  ASSERT_EQ(token.size(), 1u);
  EXPECT_EQ(token[0].boxes[0].x, 0);
  // Covered to the edge: the cut glyph recognition did not read is the secret's too.
  const auto toEdge =
      SecretDetector::find({{{"GITHUB_TOKEN=ghp_16C7e42F", Rect{0, 0, 245, 16}}}}, Rect{0, 0, 250, 16});
  ASSERT_EQ(toEdge.size(), 1u);
  EXPECT_EQ(toEdge[0].boxes[0].right(), 250);
  for (const std::string line : {"pQ8rZ2kL@db.internal:5432/app", "/ym40FR#21@db. internal :5432/app",
                                 "ZLPOmL2*34adb. internal :5432/app"})
    EXPECT_EQ(cut(line), Kinds{SecretKind::urlPassword}) << line;
  EXPECT_EQ(cut("DATABASE_URL=postgres://app:pQ8rZ2kLx"), Kinds{SecretKind::urlPassword});
  for (const std::string line :
       {"49afbf4c8996fb92427ae41e4649b934ca495991b7852b855  release.tar.gz",
        "cl49afbf4c8996fb92427ae41e4649b934ca495991b7852b855", "4b1d-4e8f-9a6c-2d5b8e1f0c3a ok",
        "getAccessTokenFromSession2(user)", "payments-api-7d9f8c6b5d-x2k4p   1/1",
        "  \"integrity\": \"sha512-v2kDEe57lecTulaDIuNTPy3Ry4gLGJ6Z1O3vE",
        // digests and data as recognition reads them, a host's port, a container's tag
        "14512 -v2kDEeS7 lecTulaDIuNTPy3Ry4gLGJ6Z103VE1krgXZNrsQ+LFTGHVXVjCXPs==\",",
        "eSb7a3d2f4e8b6a0c9d7e5f3alb2c4d6e8f0a", "\"Se2-1a7b3c9d4e8f2a6b\"",
        "g; base64 , iVBORWOKGgoAAAANSUNEUGAAAAEAAAABCAY AAAA TF cSJAAAADULEQVR42mNk\":",
        "The key fingerprint is SHA256:Q1Jm5xY8wI2vE9r 3nkK6pL@aB4cD7fG1hI2jK31M4n05 jane@laptop",
        "$ curl -I http://localhost:8080", "Qfle7b3d postgres:16 \"docker-entrypoint.s_\" Up 3 hours db",
        // a port before the glyph the edge cut, a digest's name cut to its number
        "DATABASE_URL=postgres://localhost :5432,",
        "1512 -v2kDEe57 lecTulaDIuNTPy3Ry4gLGJ6Z103VE1kr gXZNrsQ+LFTGHVxVjCXPs:",
        // a mail address's name, a host's, a file's, a name and its year, a word and digests
        "<jane@example.com>", "ourdata.example.com/a", "d25519.pub", "python3-2024", "CONFIGURATIONS",
        "E3B0C44298FC1C149AFB", "b7e4d90a!2c1\""})
    EXPECT_EQ(cut(line), Kinds{}) << line;
}

TEST(SecretDetectorTest, AKeyIsOneSecretOfItsMostSpecificKind) {
  // Named like a password and shaped like a GitHub token: one GitHub token.
  EXPECT_EQ(kindsIn("token: ghp_16C7e42F292c6912E7710c838347Ae178B4a"), Kinds{SecretKind::githubToken});
  EXPECT_EQ(
      kindsIn(
          "Authorization: Bearer eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.dozjgNryP4J3jVmNHl0w5N"),
      Kinds{SecretKind::jsonWebToken});
  EXPECT_EQ(
      kindsIn(
          "sk-ant-api03-Xy7Zq2Ab3dEf6hIj9kLm2nOp5qRs8tUv1wXy4zAb7cDe0fGh3i sk_live_4eC39HqLyjWDarjtT1zdp7dc"),
      (Kinds{SecretKind::anthropicKey, SecretKind::stripeKey}));
}

TEST(SecretDetectorTest, OrdinaryCodeAndLogsHoldNoSecrets) {
  const std::vector<std::string> ordinary = {
      "commit 9c1e5b7a3d2f4e8b6a0c9d7e5f3a1b2c4d6e8f0a",
      "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855  release.tar.gz",
      "request_id=7f3e9c2a-4b1d-4e8f-9a6c-2d5b8e1f0c3a token refresh took 812 ms",
      "secret key uuid: 123e4567-e89b-12d3-a456-426614174000",
      "<img src=\"data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk\">",
      "The key fingerprint is SHA256:Q1)Jm5xY8wT2vE9r3nK6pL0aB4cD7fG1hI2jK3lM4nO5 jane@laptop",
      "token of commit 9cle5b7a3d2f4e8b6a0c9d7e5f3alb2c4d6e81",  // a digest's digits misread
      "the api key pod payments-api-7d9f8c6b5d-x2k4p restarted",
      "$ curl -I http://localhost:808@/health",
      "  \"integrity\": \"sha512-v2kDEe57lecTulaDIuNTPy3Ry4gLGJ6Z1O3vE1krgXZNrsQ+LFTGHVxVjcXPs==\",",
      "password = getpass.getpass(\"Password: \")",
      "SECRET_KEY = os.environ[\"SECRET_KEY\"]",
      "API_TOKEN=${API_TOKEN:?must be set}",
      "API_TOKEN=S{API TOKEN: ?must be set}",
      "password: ${DB_PASSWORD}",
      "const token = await getAccessToken(session);",
      "const token = await:",  // the rest of the line not read
      "def check_password(user, password: str) -> bool:",
      "token = self.token",
      "token_type: Bearer",
      "max_tokens: 4096",
      "\"usage\": {\"input_tokens\": 1523, \"output_tokens\": 212}",
      "secret_name: prod/database/credentials",
      "password: ********",
      "DATABASE_URL=postgres://localhost:5432/app",
      "git clone https://github.com/acme/api.git",
      "Authorization: Bearer $TOKEN",
      "the access token expires in 3600 seconds",
      "drwxr-xr-x  5 jane jane  4096 Dec  7 10:02 src",
      "test auth::tests::rejects_expired_token ... ok",
      "/usr/lib/x86_64-linux-gnu/libQt6Widgets.so.6.4.2 key",
      "sk-learn-and-friends-tutorial-part-two",
      "Skipping ASIA-PACIFIC-REGION-2024-ROLLOUT",
  };
  for (const std::string& line : ordinary) EXPECT_EQ(kindsIn(line), Kinds{}) << line;
}

TEST(SecretDetectorTest, NothingInNoText) {
  EXPECT_TRUE(SecretDetector::find({}).empty());
  EXPECT_TRUE(SecretDetector::find({{}, {{"", Rect{}}}}).empty());
  EXPECT_TRUE(SecretDetector::spreadWords("", Rect{0, 0, 10, 10}).empty());
}

// What a mark-up hides of the text read: a redacted run reads "[redacted]"
// once, what a crop took away goes, marks after a crop land where the
// cropped image has them, and no character is cut in two.
TEST(TextCover, HidesWhatTheMarkupHides) {
  const std::string text = "pass=hunter2 café ok";  // 10 pixels a byte
  const std::vector<ReadLine> lines{{text, SecretDetector::spreadWords(text, Rect{0, 0, 210, 10})}};
  const std::vector<SecretFinding> findings{{SecretKind::assignedSecret, {Rect{50, 0, 70, 10}}},
                                            {SecretKind::highEntropy, {Rect{140, 0, 20, 10}}}};
  EXPECT_EQ(TextCover().text(lines), text);
  EXPECT_EQ(TextCover().shown(findings, lines), findings);

  TextCover redacted;
  redacted.redact(Rect{50, 0, 90, 10});
  EXPECT_EQ(redacted.text(lines), "pass=[redacted]afé ok");
  EXPECT_EQ(redacted.shown(findings, lines), std::vector<SecretFinding>{findings[1]});

  TextCover cropped;
  cropped.crop(Rect{140, 0, 70, 10});
  EXPECT_EQ(cropped.text(lines), "afé ok");
  cropped.redact(Rect{45, 0, 20, 10});
  EXPECT_EQ(cropped.text(lines), "afé [redacted]k");
  const std::vector<SecretFinding> shown = cropped.shown(findings, lines);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].boxes, std::vector<Rect>{(Rect{0, 0, 20, 10})});
}

TEST(SecretDetectorTest, EntropyCountsBitsPerCharacter) {
  EXPECT_EQ(SecretDetector::entropy(""), 0);
  EXPECT_EQ(SecretDetector::entropy("aaaa"), 0);
  EXPECT_DOUBLE_EQ(SecretDetector::entropy("abab"), 1);
  EXPECT_DOUBLE_EQ(SecretDetector::entropy("abcdefgh"), 3);
}

}  // namespace
}  // namespace lumacap
