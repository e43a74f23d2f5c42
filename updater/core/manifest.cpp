/*
 * Turns a served document into a Manifest in two steps, so that the caller can check the signature
 * between them, before any JSON is parsed. split_signed_document looks at the size and the first
 * line and hands back the rest untouched; read_manifest then parses that rest. It reads the fields
 * through one FieldReader, which keeps the first complaint while reading goes on, and returns a
 * Manifest if there was none. The hexadecimal and time helpers also serve the state file and the
 * refusal texts.
 */
#include "manifest.hpp"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "origin.hpp"

namespace corvel::update {

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Printable ASCII only: every text of the manifest may end up in the log.
bool is_plain_text(std::string_view text, std::size_t max_length) {
  if (text.empty() || text.size() > max_length) return false;
  for (char c : text) {
    if (c < 0x20 || c > 0x7e) return false;
  }
  return true;
}

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day) {
  // Years are counted from March, which puts the leap day at the end: 2027-02-01 belongs to year
  // 2026.
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto year_of_era = static_cast<unsigned>(year - era * 400);
  // March counts as month 0, and (153 * m + 2) / 5 gives the days before month m: 0, 31, 61 and so
  // on. February is month 11, so 2027-02-01 is day 337.
  const unsigned day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  // An era of 400 years has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
  // For 2027-02-01: 5 * 146097 + 9833 - 719468 = 20850.
  return era * 146097 + static_cast<std::int64_t>(day_of_era) - 719468;
}

bool is_leap_year(unsigned year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// Reads fields of one JSON object, which has to outlive the reader and the text pointers it
// returns. A missing or malformed field gives null or nothing and leaves a message, so the caller
// can go on reading and look at error() once at the end.
class FieldReader {
 public:
  explicit FieldReader(const nlohmann::json& object) : object_(object) {}

  const std::string* text(const char* name, std::size_t max_length) {
    const auto* value = field(name);
    if (value == nullptr) return nullptr;
    if (!value->is_string() || !is_plain_text(value->get_ref<const std::string&>(), max_length)) {
      fail(std::string("\"") + name + "\" is not a short text of printable characters");
      return nullptr;
    }
    return &value->get_ref<const std::string&>();
  }

  std::optional<std::uint64_t> number(const char* name, std::uint64_t max) {
    const auto* value = field(name);
    if (value == nullptr) return std::nullopt;
    // The type is tested first because get would throw on a text. Negative numbers and fractions
    // are not unsigned, so -1 and 1.5 are refused here too.
    if (!value->is_number_unsigned() || value->get<std::uint64_t>() > max) {
      fail(std::string("\"") + name + "\" is not a whole number from 0 to " + std::to_string(max));
      return std::nullopt;
    }
    return value->get<std::uint64_t>();
  }

  std::optional<Version> version(const char* name) {
    const auto* value = text(name, 32);
    if (value == nullptr) return std::nullopt;
    auto version = parse_version(*value);
    if (!version) fail(std::string("\"") + name + "\" is not a version like 1.2.3");
    return version;
  }

  void fail(std::string why) {
    // Later failures are dropped, so the message names the first bad field in reading order.
    if (error_.empty()) error_ = std::move(why);
  }
  const std::string& error() const { return error_; }

 private:
  const nlohmann::json* field(const char* name) {
    auto found = object_.find(name);
    if (found == object_.end()) {
      fail(std::string("\"") + name + "\" is missing");
      return nullptr;
    }
    return &*found;
  }

  const nlohmann::json& object_;
  std::string error_;
};

}  // namespace

bool parse_hex(std::string_view text, std::uint8_t* bytes, std::size_t count) {
  // The exact length keeps the reads inside `text` and the writes inside `count` bytes. A bad
  // digit further on leaves the bytes before it already written, so on false the caller must not
  // use them.
  if (text.size() != count * 2) return false;
  for (std::size_t i = 0; i < count; ++i) {
    const int high = hex_digit(text[2 * i]);
    const int low = hex_digit(text[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    bytes[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return true;
}

std::string to_hex(const std::uint8_t* bytes, std::size_t count) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(count * 2);
  for (std::size_t i = 0; i < count; ++i) {
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 0xf];
  }
  return text;
}

Checked<std::int64_t> parse_utc_time(std::string_view text) {
  // YYYY-MM-DDTHH:MM:SSZ, nothing else.
  static constexpr std::string_view shape = "dddd-dd-ddTdd:dd:ddZ";
  auto bad = Checked<std::int64_t>::failure("not a time like 2027-02-01T00:00:00Z");
  if (text.size() != shape.size()) return bad;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    // Once this loop is through, each position holds a digit or its separator, so number() can
    // read at fixed offsets without checks.
    if (shape[i] == 'd' ? !digit : text[i] != shape[i]) return bad;
  }
  auto number = [&](std::size_t at, std::size_t length) {
    unsigned value = 0;
    for (std::size_t i = at; i < at + length; ++i) {
      value = value * 10 + static_cast<unsigned>(text[i] - '0');
    }
    return value;
  };
  const unsigned year = number(0, 4), month = number(5, 2), day = number(8, 2);
  const unsigned hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
  static constexpr unsigned month_days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month has to be in range before it picks an entry of month_days below.
  if (year < 1970 || month < 1 || month > 12 || day < 1) return bad;
  const unsigned days_in_month = month_days[month - 1] + (month == 2 && is_leap_year(year) ? 1 : 0);
  // 2028-02-29 passes and 2027-02-29 does not; a leap second, 23:59:60, is refused.
  if (day > days_in_month || hour > 23 || minute > 59 || second > 59) return bad;
  return days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
}

std::string format_utc_time(std::int64_t seconds) {
  std::int64_t days = seconds / 86400;
  std::int64_t rest = seconds % 86400;
  // Division rounds towards zero, so times before 1970 need a step down: -1 gives day 0 and rest
  // -1, corrected to day -1 and rest 86399, which is 1969-12-31T23:59:59Z.
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  // The inverse of days_from_civil.
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto day_of_era = static_cast<unsigned>(days - era * 146097);
  // The leap days are taken out before dividing by 365. Day 9833 of an era: 9833 - 6 = 9827, and
  // 9827 / 365 = 26.
  const unsigned year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const unsigned day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  // Counts from March again: day 337 gives month 11 and day 1, which is February 1, and the year
  // goes up by one to 2027.
  const unsigned shifted_month = (5 * day_of_year + 2) / 153;
  const unsigned day = day_of_year - (153 * shifted_month + 2) / 5 + 1;
  const unsigned month = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
  const std::int64_t year =
      static_cast<std::int64_t>(year_of_era) + era * 400 + (month <= 2 ? 1 : 0);
  char text[64];
  std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02lld:%02lld:%02lldZ",
                static_cast<long long>(year), month, day, static_cast<long long>(rest / 3600),
                static_cast<long long>(rest / 60 % 60), static_cast<long long>(rest % 60));
  return text;
}

Checked<SignedDocument> split_signed_document(std::string_view document) {
  using Result = Checked<SignedDocument>;
  if (document.size() > max_manifest_size) {
    return Result::failure("the manifest is larger than " + std::to_string(max_manifest_size) +
                           " bytes");
  }
  const auto end_of_line = document.find('\n');
  if (end_of_line == std::string_view::npos)
    return Result::failure("the manifest has no signature line");
  // A \r before the newline is not stripped: it would count as a 129th digit and fail parse_hex.
  std::string_view line = document.substr(0, end_of_line);
  const std::string prefix = std::string(signature_scheme) + " ";
  if (!line.starts_with(prefix)) {
    return Result::failure("the manifest's first line does not name an " +
                           std::string(signature_scheme) + " signature");
  }
  SignedDocument signed_document;
  if (!parse_hex(line.substr(prefix.size()), signed_document.signature.data(),
                 signed_document.signature.size())) {
    return Result::failure("the manifest's signature is not 128 hexadecimal digits");
  }
  // Exactly the bytes the signature covers, hence no trimming. There may be none at all;
  // read_manifest then fails to parse them.
  signed_document.body = document.substr(end_of_line + 1);
  return signed_document;
}

Checked<Manifest> read_manifest(std::string_view body) {
  using Result = Checked<Manifest>;
  // The last argument turns exceptions off: malformed text gives a discarded value instead.
  const auto json = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
  if (json.is_discarded() || !json.is_object())
    return Result::failure("the manifest is not a JSON object");

  FieldReader read(json);
  Manifest manifest;
  // A field that fails its check does not end the reading; the error test at the end keeps such a
  // Manifest from being returned. Fields with other names are ignored.
  if (const auto* product = read.text("product", 128)) manifest.product = *product;
  if (const auto* channel = read.text("channel", 64)) manifest.channel = *channel;
  if (auto version = read.version("version")) manifest.version = *version;
  if (auto minimum = read.version("minimum_version")) manifest.minimum_version = *minimum;
  if (const auto* expires = read.text("expires", 32)) {
    auto time = parse_utc_time(*expires);
    if (time) {
      manifest.expires = *time;
    } else {
      read.fail("\"expires\" is " + time.error());
    }
  }
  if (const auto* url = read.text("installer_url", 2048)) {
    if (!origin_of(*url)) {
      read.fail("\"installer_url\" is not an https address");
    } else {
      manifest.installer_url = *url;
    }
  }
  if (auto size = read.number("installer_size", max_installer_size)) {
    if (*size == 0) read.fail("\"installer_size\" is 0");
    manifest.installer_size = *size;
  }
  if (const auto* hash = read.text("installer_sha256", 64)) {
    if (!parse_hex(*hash, manifest.installer_sha256.data(), manifest.installer_sha256.size())) {
      read.fail("\"installer_sha256\" is not 64 hexadecimal digits");
    }
  }
  if (const auto* signer = read.text("installer_signer", 256)) manifest.installer_signer = *signer;
  if (auto percent = read.number("rollout_percent", 100)) {
    manifest.rollout_percent = static_cast<unsigned>(*percent);
  }
  if (!read.error().empty()) return Result::failure("the manifest's " + read.error());
  return manifest;
}

}  // namespace corvel::update
