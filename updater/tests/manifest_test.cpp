// The manifest reader: the signed document's shape, every field's form, and what it refuses.
#include "manifest.hpp"

#include <gtest/gtest.h>

#include <string>

namespace corvel::update {
namespace {

// A well-formed signature line: the algorithm's name, one space, 128 hexadecimal digits (64 bytes)
// and the line feed that ends it. It is 18 + 128 + 1 = 147 bytes long, which the size case below
// relies on.
const std::string signature_line = std::string("ecdsa-p256-sha256 ") + std::string(128, 'a') + "\n";

// Builds a body that is valid but for one field. `value` is raw JSON, so a text brings its own
// quotes and a number goes without. An empty `value` leaves the field out, and a `field` that
// matches no name, such as "", gives the valid body unchanged.
std::string body_with(const std::string& field, const std::string& value) {
  std::string fields[][2] = {
      {"product", "\"com.corvelhq.corvel\""},
      {"channel", "\"stable\""},
      {"version", "\"0.2.0\""},
      {"minimum_version", "\"0.1.0\""},
      {"expires", "\"2027-02-01T00:00:00Z\""},
      {"installer_url", "\"https://updates.example.test/corvel-0.2.0-setup.exe\""},
      {"installer_size", "4182016"},
      {"installer_sha256", "\"" + std::string(64, 'A') + "\""},
      {"installer_signer", "\"Corvel Technologies Inc.\""},
      {"rollout_percent", "25"},
  };
  std::string body = "{";
  for (auto& [name, text] : fields) {
    if (name == field && value.empty()) continue;  // left out
    // The size is still 1 while only the brace is there, so the first field written gets no comma,
    // even when "product" is the one left out.
    if (body.size() > 1) body += ",";
    body += "\"" + name + "\":" + (name == field ? value : text);
  }
  return body + "}";
}

TEST(UpdateManifest, ReadsEveryField) {
  auto manifest = read_manifest(body_with("", ""));
  ASSERT_TRUE(manifest) << manifest.error();
  EXPECT_EQ(manifest->product, "com.corvelhq.corvel");
  EXPECT_EQ(manifest->channel, "stable");
  EXPECT_EQ(manifest->version, (Version{0, 2, 0}));
  EXPECT_EQ(manifest->minimum_version, (Version{0, 1, 0}));
  // 2027-02-01T00:00:00Z in seconds since 1970: 1798761600 for the start of 2027, plus 31 days of
  // 86400.
  EXPECT_EQ(manifest->expires, 1801440000);
  EXPECT_EQ(manifest->installer_url, "https://updates.example.test/corvel-0.2.0-setup.exe");
  EXPECT_EQ(manifest->installer_size, 4182016u);
  // The body gives the hash as 64 upper-case digits, so this also holds the reader to taking
  // either case. The first and last bytes show that all 32 were filled.
  EXPECT_EQ(manifest->installer_sha256[0], 0xaa);
  EXPECT_EQ(manifest->installer_sha256[31], 0xaa);
  EXPECT_EQ(manifest->installer_signer, "Corvel Technologies Inc.");
  EXPECT_EQ(manifest->rollout_percent, 25u);
}

TEST(UpdateManifest, RefusesEachBadField) {
  struct Case {
    const char* field;
    std::string value;  // empty: the field is left out
    const char* error;
  };
  // The values sit close to valid ones. The doubled backslash gives a JSON escape, so the signer's
  // name holds a real line feed once parsed. 2027-02-30 has the right form but is no day, and
  // 1801440000 is the right time but a number where a text is due. 1073741825 is one byte above 1
  // GiB, and the last hash has 64 characters of which one is no hexadecimal digit.
  const Case cases[] = {
      {"product", "", "\"product\" is missing"},
      {"product", "42", "\"product\" is not a short text"},
      {"product", "\"\"", "\"product\" is not a short text"},
      {"installer_signer", "\"Corvel\\nInc.\"", "\"installer_signer\" is not a short text"},
      {"channel", "\"" + std::string(65, 'c') + "\"", "\"channel\" is not a short text"},
      {"version", "\"0.2\"", "\"version\" is not a version"},
      {"version", "\"0.2.0-beta\"", "\"version\" is not a version"},
      {"minimum_version", "\"01.0.0\"", "\"minimum_version\" is not a version"},
      {"expires", "\"2027-02-30T00:00:00Z\"", "\"expires\" is not a time"},
      {"expires", "\"2027-02-01 00:00:00\"", "\"expires\" is not a time"},
      {"expires", "1801440000", "\"expires\" is not a short text"},
      {"installer_url", "\"http://updates.example.test/a.exe\"",
       "\"installer_url\" is not an https"},
      {"installer_url", "\"https://user:pw@updates.example.test/a.exe\"",
       "\"installer_url\" is not an https"},
      {"installer_size", "0", "\"installer_size\" is 0"},
      {"installer_size", "-1", "\"installer_size\" is not a whole number"},
      {"installer_size", "1.5", "\"installer_size\" is not a whole number"},
      {"installer_size", "1073741825", "\"installer_size\" is not a whole number"},
      {"installer_sha256", "\"" + std::string(63, 'a') + "\"", "\"installer_sha256\" is not 64"},
      {"installer_sha256", "\"" + std::string(63, 'a') + "g\"", "\"installer_sha256\" is not 64"},
      {"rollout_percent", "101", "\"rollout_percent\" is not a whole number from 0 to 100"},
      {"rollout_percent", "\"50\"", "\"rollout_percent\" is not a whole number"},
  };
  for (const auto& c : cases) {
    // The other nine fields stay valid, so the error can come from this field alone.
    auto manifest = read_manifest(body_with(c.field, c.value));
    // Has to be an ASSERT: it leaves the test before error() is read from a result that holds a
    // manifest.
    ASSERT_FALSE(manifest) << c.field << " = " << c.value;
    // The table holds just the telling part of each message, so it is searched for and not
    // compared whole.
    EXPECT_NE(manifest.error().find(c.error), std::string::npos)
        << c.field << " = " << c.value << ": " << manifest.error();
  }
}

TEST(UpdateManifest, RefusesWhatIsNotAnObject) {
  // Nothing at all, two other kinds of JSON value, an object cut short, and a whole object with
  // text after it. All five get the same message, so a parser's own wording does not come through.
  for (const char* body : {"", "[]", "\"text\"", "{\"product\":", "{} trailing"}) {
    auto manifest = read_manifest(body);
    ASSERT_FALSE(manifest) << body;
    EXPECT_EQ(manifest.error(), "the manifest is not a JSON object") << body;
  }
}

TEST(UpdateManifest, SplitsTheSignatureFromTheSignedBytes) {
  // 4 + 120 + 4 = 128 digits, in mixed case. Bytes 0 and 1 are 00 and ff, bytes 2 to 61 are 11,
  // and bytes 62 and 63 are ab and cd, so the checks below would notice swapped digits or a
  // shifted start.
  std::string signature = "00ff" + std::string(120, '1') + "ABcd";
  std::string document = "ecdsa-p256-sha256 " + signature + "\n{\"a\":1}\n";
  auto split = split_signed_document(document);
  ASSERT_TRUE(split) << split.error();
  EXPECT_EQ(split->signature[0], 0x00);
  EXPECT_EQ(split->signature[1], 0xff);
  EXPECT_EQ(split->signature[2], 0x11);
  EXPECT_EQ(split->signature[63], 0xcd);
  // The body keeps its last line feed. The signature is verified over exactly these bytes, so
  // trimming even one would make a good document fail.
  EXPECT_EQ(split->body, "{\"a\":1}\n");
}

TEST(UpdateManifest, RefusesABadSignatureLine) {
  const std::string digits(128, 'a');
  struct Case {
    std::string document;
    const char* error;
  };
  // The second document has all its digits but no line feed, so no line ends. The digit cases are
  // one too many (129), the right count with an x at the end, and a carriage return counted as a
  // digit too many. In the last one the body alone is max_manifest_size bytes, so it is the 147
  // bytes of the signature line that take the document over.
  const Case cases[] = {
      {"", "has no signature line"},
      {"ecdsa-p256-sha256 " + digits, "has no signature line"},
      {"rsa-sha256 " + digits + "\n{}", "does not name an ecdsa-p256-sha256 signature"},
      {"ecdsa-p256-sha256 " + digits + "a\n{}", "is not 128 hexadecimal digits"},
      {"ecdsa-p256-sha256 " + digits.substr(1) + "x\n{}", "is not 128 hexadecimal digits"},
      {"ecdsa-p256-sha256 " + digits + "\r\n{}", "is not 128 hexadecimal digits"},
      {signature_line + std::string(max_manifest_size, ' '), "is larger than 65536 bytes"},
  };
  for (const auto& c : cases) {
    auto split = split_signed_document(c.document);
    ASSERT_FALSE(split) << c.document.substr(0, 40);
    EXPECT_NE(split.error().find(c.error), std::string::npos) << split.error();
  }
}

TEST(UpdateManifest, ReadsAndWritesUtcTimes) {
  struct Case {
    const char* text;
    std::int64_t seconds;
  };
  // 2000 is a leap year because 400 divides it. 2100 is not, so its 1 March comes 59 days after
  // New Year: 4102444800 + 59 * 86400 = 4107542400.
  const Case cases[] = {{"1970-01-01T00:00:00Z", 0},
                        {"2000-02-29T23:59:59Z", 951868799},
                        {"2027-01-02T15:30:00Z", 1798903800},
                        {"2100-03-01T00:00:00Z", 4107542400}};
  for (const auto& c : cases) {
    auto seconds = parse_utc_time(c.text);
    ASSERT_TRUE(seconds) << c.text;
    EXPECT_EQ(*seconds, c.seconds) << c.text;
    // Formatting must give the same text back, as the log and the refusals print times this way.
    EXPECT_EQ(format_utc_time(c.seconds), c.text);
  }
  // In order: before 1970, a leap day 2100 does not have, month 13, hour 24, minute 60, a month of
  // one digit, and an offset where the Z belongs.
  for (const char* bad : {"1969-12-31T23:59:59Z", "2100-02-29T00:00:00Z", "2027-13-01T00:00:00Z",
                          "2027-01-01T24:00:00Z", "2027-01-01T00:60:00Z", "2027-1-01T00:00:00Z",
                          "2027-01-01T00:00:00+01:00"}) {
    EXPECT_FALSE(parse_utc_time(bad)) << bad;
  }
}

TEST(UpdateVersion, ReadsOnlyThreeNumbers) {
  EXPECT_EQ(parse_version("0.1.0"), (Version{0, 1, 0}));
  // Nine digits are the most a part may have here; 1000000000 is refused below. A lone 0 is fine,
  // but a leading zero as in 01 is not.
  EXPECT_EQ(parse_version("10.200.999999999"), (Version{10, 200, 999999999}));
  for (const char* bad : {"", "1", "1.2", "1.2.3.4", "1.2.", ".1.2", "1..2", "01.2.3", "1.2.3a",
                          "v1.2.3", "1.2.1000000000", "-1.2.3", " 1.2.3"}) {
    EXPECT_FALSE(parse_version(bad)) << bad;
  }
  // Parts compare as numbers. As text, "0.10.0" would sort before "0.9.9" and an update to it
  // would look like a step back.
  EXPECT_LT(*parse_version("0.9.9"), *parse_version("0.10.0"));
  EXPECT_LT(*parse_version("1.2.3"), *parse_version("1.2.10"));
  EXPECT_EQ(to_string(Version{1, 20, 3}), "1.20.3");
}

}  // namespace
}  // namespace corvel::update
