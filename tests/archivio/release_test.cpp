// The manifest's rules, the package signature with real minisign keys and signatures, and the model
// file's digest check.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "archivio/release.hpp"
#include "shell/minisign.hpp"
#include "support/files.hpp"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace tavlo::archivio;

namespace {

// A manifest that passes every rule, from which the tests change one thing at a time. It also
// holds values at the edge of what is accepted: a size of 0, an unknown "extra" section, and a
// file name with plus, minus, underscore and dot.
json good_manifest() {
  return json::parse(R"({
    "version": "1.2.3",
    "packages": {"linux-x86_64": {"url": "https://r/e.tar.gz", "signature": "c2ln", "size": 10}},
    "models": [{"file": "model.Q4_K_M.gguf", "url": "https://r/m", "sha256": "ab", "size": 0}],
    "audio": {"packages": {}, "model": {"file": "a+b-c_d.bin", "url": "https://r/a", "sha256": "x", "size": 1}},
    "local": {"model": {"file": "chat.gguf", "url": "https://r/c", "sha256": "y", "size": 2}, "minRamGb": 16},
    "extra": {"ignored": true}
  })");
}

TEST(ArchivioManifest, VersionsAndFileNames) {
  struct Case {
    std::string version;
    bool ok;
  };
  // Three dotted numbers, leading zeros allowed, then optionally a hyphen and a suffix whose
  // dotted parts may not be empty. A ten-digit number, a "+" build part, a leading "v" and
  // trailing white space are refused, including the final newline that a loosely anchored pattern
  // would let through.
  std::vector<Case> versions = {{"1.2.3", true},        {"0.2.0", true},       {"01.002.3", true},
                                {"1.2.3-beta.1", true}, {"v1.2.3", false},     {"1.2", false},
                                {"1.2.3.4", false},     {"1.2.3+build.5", false}, {"1.2.3-", false},
                                {"1.2.3-a..b", false},  {"1234567890.0.0", false}, {"1.2.3 ", false},
                                {"1.2.3\n", false},     {"", false}};
  for (const auto& c : versions) {
    auto m = good_manifest();
    m["version"] = c.version;
    auto r = read_manifest(m.dump());
    EXPECT_EQ(r.has_value(), c.ok) << c.version;
    // The message ends with the refused version exactly as written, so the empty version leaves it
    // ending in a colon and a space.
    if (!c.ok) EXPECT_EQ(r.error(), "il manifest dell'Archivio ha una versione non valida: " + c.version);
  }
  struct Name {
    std::string file;
    bool ok;
  };
  // The length limit lies between 200 and 201 characters. A leading dot is refused, which covers
  // "." and ".." as well, and so are both kinds of slash, spaces and letters outside ASCII: the
  // name becomes a file in the models' directory.
  std::vector<Name> names = {{"model.Q4_K_M.gguf", true}, {"a+b-c_d.bin", true},  {std::string(200, 'a'), true},
                             {"", false},                 {std::string(201, 'a'), false}, {".hidden", false},
                             {".", false},                {"..", false},          {"a/b", false},
                             {"a\\b", false},             {"a b", false},         {"modèle.bin", false}};
  for (const auto& n : names) {
    // Only the entry in "models" is changed; the audio and local names stay valid, so a refusal
    // can come from this name alone.
    auto m = good_manifest();
    m["models"][0]["file"] = n.file;
    auto r = read_manifest(m.dump());
    EXPECT_EQ(r.has_value(), n.ok) << n.file;
    if (!n.ok) EXPECT_EQ(r.error(), "il manifest dell'Archivio ha un nome di file non valido: " + n.file);
  }
  // Only the first bad name in checking order is reported; an empty list starts with the audio model.
  auto m = good_manifest();
  m["models"] = json::array();
  m["audio"]["model"]["file"] = ".a";
  m["local"]["model"]["file"] = ".b";
  EXPECT_EQ(read_manifest(m.dump()).error(), "il manifest dell'Archivio ha un nome di file non valido: .a");
}

TEST(ArchivioManifest, ShapeRules) {
  auto ok = read_manifest(good_manifest().dump());
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->version, "1.2.3");
  EXPECT_EQ(ok->packages.at(kPlatformKey).size, 10u);
  ASSERT_EQ(ok->models.size(), 1u);
  ASSERT_TRUE(ok->audio);
  ASSERT_TRUE(ok->local);
  EXPECT_EQ(ok->local->min_ram_gb, 16u);
  // A section set to null and a section left out must read the same, as absent, without making the
  // manifest invalid.
  for (const char* key : {"audio", "local"}) {
    auto m = good_manifest();
    m[key] = nullptr;
    auto r = read_manifest(m.dump());
    ASSERT_TRUE(r);
    m.erase(key);
    auto r2 = read_manifest(m.dump());
    ASSERT_TRUE(r2);
    EXPECT_FALSE(std::string(key) == "audio" ? r->audio.has_value() || r2->audio.has_value()
                                             : r->local.has_value() || r2->local.has_value());
  }
  struct Bad {
    std::string body;
  };
  // Kept as text and not as a json value, because the cases below need things a json value cannot
  // hold: a key written twice, or the spellings 10.0 and 1e3.
  std::string g =
      R"({"version":"1.2.3","packages":{"linux-x86_64":{"signature":"c2ln","size":10,"url":"https://r/e.tar.gz"}},)"
      R"("models":[],"local":{"model":{"file":"c.gguf","url":"u","sha256":"y","size":2},"minRamGb":16}})";
  // Replaces the first occurrence only. The text to replace must be in g, spelled exactly so:
  // otherwise find gives npos and replace throws. Thus "size":10 reaches the package, while
  // "size":2} with its brace reaches the local model.
  auto with = [&](const std::string& from, const std::string& to) {
    std::string s = g;
    s.replace(s.find(from), from.size(), to);
    return s;
  };
  // Sizes must be written as non-negative integers: 10.0 and 1e3 are refused though their values
  // are whole. A second "version" key makes the manifest invalid, unlike a second platform key,
  // which is accepted further down when both packages are well formed.
  std::vector<std::string> bad = {
      "<html>404</html>",
      "",
      with("\"version\":\"1.2.3\"", "\"version\":\"1.2.3\",\"version\":\"1.2.4\""),
      with("\"size\":10", "\"size\":1.5"),
      with("\"size\":10", "\"size\":10.0"),
      with("\"size\":10", "\"size\":-1"),
      with("\"size\":10", "\"size\":\"10\""),
      with("\"size\":10", "\"size\":1e3"),
      // A package of a platform key written twice is read too, though the later one replaces it.
      with("\"linux-x86_64\":{", "\"linux-x86_64\":{\"signature\":\"a\",\"size\":463695.0,\"url\":\"u\"},\"linux-x86_64\":{"),
      with("\"linux-x86_64\":{", "\"windows-x86_64\":{\"signature\":\"a\",\"size\":463695.0,\"url\":\"u\"},\"linux-x86_64\":{"),
      with("\"size\":2}", "\"size\":463695.0}"),
      with("\"minRamGb\":16", "\"minRamGb\":true"),
      with("\"version\":\"1.2.3\",", ""),
  };
  for (const auto& b : bad) {
    auto r = read_manifest(b);
    ASSERT_FALSE(r) << b;
    // The prefix tells errors of shape from the Italian messages about a bad version or file name,
    // which come from a manifest that could be read.
    EXPECT_TRUE(r.error().starts_with("manifest: ")) << b << " -> " << r.error();
  }
  // A platform key written twice keeps the later package.
  auto twice = with("\"linux-x86_64\":{\"signature\":\"c2ln\",\"size\":10,\"url\":\"https://r/e.tar.gz\"}",
                    "\"linux-x86_64\":{\"signature\":\"a\",\"size\":1,\"url\":\"u1\"},"
                    "\"linux-x86_64\":{\"signature\":\"b\",\"size\":2,\"url\":\"u2\"}");
  auto r = read_manifest(twice);
  ASSERT_TRUE(r) << r.error() << twice;
  EXPECT_EQ(r->packages.at("linux-x86_64").url, "u2");
}

// Standard Base64 with padding, written here so that the tests do not encode with the code they
// check. For "hello" the loop turns "hel" into "aGVs", and the two bytes left over become "bG8=".
std::string b64(const std::string& s) {
  static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // Written as i + 2 < size because size() - 2 would wrap around for strings shorter than two
  // bytes.
  for (; i + 2 < s.size(); i += 3) {
    // The casts matter for binary input: where char is signed, a byte from 0x80 up would be
    // negative and spill into the bits of its neighbours. With them v stays below 2^24, so v >> 18
    // is at most 63.
    unsigned v = (unsigned char)s[i] << 16 | (unsigned char)s[i + 1] << 8 | (unsigned char)s[i + 2];
    out += {a[v >> 18], a[(v >> 12) & 63], a[(v >> 6) & 63], a[v & 63]};
  }
  // One byte left over fills two characters and two "=", two bytes fill three and one "="; a
  // length divisible by three takes neither branch.
  if (i + 1 == s.size()) {
    unsigned v = (unsigned char)s[i] << 16;
    out += {a[v >> 18], a[(v >> 12) & 63], '=', '='};
  } else if (i + 2 == s.size()) {
    unsigned v = (unsigned char)s[i] << 16 | (unsigned char)s[i + 1] << 8;
    out += {a[v >> 18], a[(v >> 12) & 63], a[(v >> 6) & 63], '='};
  }
  return out;
}

// Gives each test a package on disk and two key pairs made by the real minisign program, which
// must be on the PATH. "maker" signs the package, and "other" is a valid key that did not.
class ArchivioSignature : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tavlo-sig-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    // -W leaves the secret key without a password, so that signing needs no terminal; -f
    // overwrites keys that an earlier run may have left in the directory.
    for (const char* k : {"maker", "other"}) {
      std::string cmd = "minisign -G -W -f -p " + (dir_ / k).string() + ".pub -s " + (dir_ / k).string() +
                        ".key >/dev/null 2>&1";
      // A fatal failure in SetUp keeps the test's body from running, so no test goes on without
      // its keys.
      ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    package_ = "a package \x1f\x8b\x00 with binary bytes";
    std::ofstream(dir_ / "pkg.tar.gz", std::ios::binary) << package_;
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Signs the package on disk and returns the whole signature file, comments included, in Base64,
  // which is the form verify_engine_signature takes. With legacy set, minisign signs the content
  // itself instead of its hash.
  std::string sign(const char* key, bool legacy) {
    auto sig = dir_ / "pkg.minisig";
    // An earlier signature is removed first: should minisign fail, there is no old file that could
    // be read as the new one.
    fs::remove(sig);
    std::string cmd = "minisign -S " + std::string(legacy ? "-l " : "") + "-s " + (dir_ / key).string() + ".key -m " +
                      (dir_ / "pkg.tar.gz").string() + " -x " + sig.string() + " </dev/null >/dev/null 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    return b64(tavlo::test::slurp(sig));
  }
  // The whole public key file in Base64, comment line included, not just the key line in it.
  std::string key(const char* k) { return b64(tavlo::test::slurp(dir_ / (std::string(k) + ".pub"))); }
  fs::path dir_;
  std::string package_;
};

TEST_F(ArchivioSignature, PrehashedAndLegacySignaturesOfTheMakerPass) {
  for (bool legacy : {false, true}) {
    auto sig = sign("maker", legacy);
    EXPECT_TRUE(verify_engine_signature(package_, sig, key("maker"))) << legacy;
    EXPECT_TRUE(verify_engine_signature(package_, "  " + sig + "\n", key("maker"))) << "trimmed";
    EXPECT_EQ(verify_engine_signature(package_, sig, key("other")).error(), "la firma del motore non è valida");
    std::string damaged = package_;
    // Flips one bit: the fourth byte, 'a' (0x61), becomes '`' (0x60), and the length stays the
    // same. The next check covers the other kind of change, a byte appended.
    damaged[3] ^= 1;
    EXPECT_EQ(verify_engine_signature(damaged, sig, key("maker")).error(), "la firma del motore non è valida");
    EXPECT_EQ(verify_engine_signature(package_ + "x", sig, key("maker")).error(), "la firma del motore non è valida");
  }
  auto sig = sign("maker", false);
  // White space is trimmed at the ends only, as the "trimmed" case above shows; inside the text it
  // makes the signature unreadable.
  EXPECT_FALSE(verify_engine_signature(package_, sig.substr(0, 10) + "\n" + sig.substr(10), key("maker")))
      << "a line break inside is not base64";
  EXPECT_FALSE(verify_engine_signature(package_, "not base64!", key("maker")));
  // Valid Base64 whose content is no complete signature must give a different message from a
  // signature that does not match.
  EXPECT_NE(verify_engine_signature(package_, b64("untrusted comment: x\n"), key("maker")).error(),
            "la firma del motore non è valida");
  // The self-updater shares the same check.
  auto sig_text = tavlo::test::slurp(dir_ / "pkg.minisig");
  // This function takes the texts of the two files as they are, without Base64. The signature on
  // disk is the prehashed one made last above.
  EXPECT_TRUE(tavlo::shell::minisign_verify(tavlo::test::slurp(dir_ / "maker.pub"), sig_text, package_));
  EXPECT_EQ(tavlo::shell::minisign_verify(tavlo::test::slurp(dir_ / "other.pub"), sig_text, package_).error().fault,
            tavlo::shell::MinisignFault::other_key);
}

// The signed trusted comment says which version a package was signed for; the signature gives it.
TEST_F(ArchivioSignature, TheTrustedCommentNamesTheVersion) {
  // Signed by hand and not through sign(), which has no way to pass a trusted comment with -t.
  auto sig = dir_ / "pkg.minisig";
  fs::remove(sig);
  ASSERT_EQ(std::system(("minisign -S -s " + (dir_ / "maker").string() + ".key -m " + (dir_ / "pkg.tar.gz").string() + " -x " +
                         sig.string() + " -t 'timestamp:1\tfile:pkg.tar.gz\tversion:1.2.3' </dev/null >/dev/null 2>&1")
                            .c_str()),
            0);
  // On success the result is the trusted comment itself, which the signature covers too, so the
  // version in it can be relied on for this package.
  auto comment = verify_engine_signature(package_, b64(tavlo::test::slurp(sig)), key("maker"));
  ASSERT_TRUE(comment) << comment.error();
  EXPECT_TRUE(signed_for_version(*comment, "1.2.3"));
  // The version has to be a whole field, bounded by white space or the ends of the comment.
  // "version:1.2.30" and "version:1.2.3-beta" start with the wanted text and "xversion:1.2.3" ends
  // with it, and none of them may count.
  const std::pair<const char*, bool> cases[] = {
      {"version:1.2.3", true},          {"timestamp:1 version:1.2.3 hashed", true}, {"version:1.2.3\tx", true},
      {"version:1.2.30", false},        {"version:1.2", false},                     {"xversion:1.2.3", false},
      {"version: 1.2.3", false},        {"file:tavlo-1.2.3.tar.gz", false},         {"", false},
      {"version:1.2.3-beta", false},    {"version:", false},
  };
  for (auto [text, ok] : cases) EXPECT_EQ(signed_for_version(text, "1.2.3"), ok) << text;
}

TEST(ArchivioModelFile, DigestDecidesBetweenRenameAndDelete) {
  auto dir = fs::temp_directory_path() / ("tavlo-model-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::string digest = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
  // The same digest in capitals: the comparison must not depend on the case the manifest uses.
  Model m{"m.bin", 4, "9F86D081884C7D659A2FEAA0C55AD015A3BF4F1B2B0B822CD15D6C15B0F00A08"};
  std::ofstream(dir / "m.bin.part") << "test";
  std::ofstream(dir / "m.bin") << "old";
  // The .part file takes the place of an existing model of the same name, so the "old" content
  // must be gone afterwards.
  ASSERT_TRUE(commit_model_file(dir, m, digest));
  EXPECT_EQ(tavlo::test::slurp(dir / "m.bin"), "test");
  EXPECT_FALSE(fs::exists(dir / "m.bin.part"));
  std::ofstream(dir / "m.bin.part") << "tess";
  // One character shorter than the digest passed in, so that a comparison accepting a partial
  // match would be noticed. A refused .part file is deleted, and a later download cannot build on
  // it.
  m.sha256 = digest.substr(1);
  EXPECT_EQ(commit_model_file(dir, m, digest).error(), "il modello m.bin non corrisponde");
  EXPECT_FALSE(fs::exists(dir / "m.bin.part"));
  fs::remove_all(dir);
}

TEST(ArchivioBase64, StrictDecoding) {
  EXPECT_EQ(decode_base64_text("aGVsbG8=").value(), "hello");
  // The bytes C2 A0 are a no-break space in UTF-8, trimmed like the others. The literal is split
  // because a hex escape takes in all hex digits that follow and would swallow the "a" of the
  // text.
  EXPECT_EQ(decode_base64_text(" \n\xC2\xA0" "aGVsbG8=\r\n").value(), "hello");
  // In order: padding missing, a space inside, a newline inside, too much padding, a lone
  // character, and "/w==", which is correct Base64 but decodes to the single byte 0xFF and so is
  // not UTF-8 text.
  for (std::string bad : {"aGVsbG8", "aGVs bG8=", "aGVs\nbG8=", "aGVsbG8==", "a", "/w=="}) EXPECT_FALSE(decode_base64_text(bad)) << bad;
}

}  // namespace
