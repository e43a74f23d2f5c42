// The webview runtime's argument string and the missing-runtime dialog's text.
#include "shell/backend/browser_arguments.hpp"

#include <gtest/gtest.h>

#include "shell/backend/missing_runtime.hpp"

namespace {

// Checks the argument string built for a window's webview and the text of the dialog for a missing
// runtime. The argument tests build a window entry from an optional proxy and an optional
// replacement, pass it to shell::browser_arguments, and compare the whole result on success or
// look for a fragment of the error text on refusal. The dialog test cuts one constant text into
// paragraphs and compares them. No test changes anything another one reads, so they may run in any
// order.
constexpr const char* fixed =
    "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
    "--autoplay-policy=no-user-gesture-required";

// A proxy given here must be a well-formed URL, because the parse result is dereferenced
// unchecked. An absent replacement and an empty one are kept apart: the first leaves the usual
// arguments in place, the second is still a replacement.
shell::WindowEntry entry_with(std::optional<std::string> proxy,
                              std::optional<std::string> replacement) {
  shell::WindowEntry entry;
  if (proxy) entry.proxy_url = *shell::Url::parse(*proxy);
  entry.additional_browser_args = std::move(replacement);
  return entry;
}

TEST(BrowserArguments, FollowTheEntrysProxyAndReplacement) {
  struct Case {
    const char* name;
    std::optional<std::string> proxy;
    std::optional<std::string> replacement;
    std::string expected;
  };
  const Case cases[] = {
      {"default", std::nullopt, std::nullopt, fixed},
      {"http proxy", "http://proxy.example.com:3128", std::nullopt,
       std::string(fixed) + " --proxy-server=http://proxy.example.com:3128"},
      {"http proxy on its default port", "http://Proxy.Example.com/", std::nullopt,
       std::string(fixed) + " --proxy-server=http://proxy.example.com:80"},
      {"socks5 proxy", "socks5://127.0.0.1:1080", std::nullopt,
       std::string(fixed) + " --proxy-server=socks5://127.0.0.1:1080"},
      {"IPv6 proxy", "http://[::1]:8080", std::nullopt,
       std::string(fixed) + " --proxy-server=http://[::1]:8080"},
      {"replacement", std::nullopt, "--lang=de --no-first-run", "--lang=de --no-first-run"},
      {"replacement wins over a proxy", "socks5://127.0.0.1:1080", "--mute-audio", "--mute-audio"},
      {"empty replacement", std::nullopt, "", ""},
  };
  for (const auto& c : cases) {
    auto arguments = shell::browser_arguments(entry_with(c.proxy, c.replacement));
    ASSERT_TRUE(arguments) << c.name << ": " << arguments.error_text();
    EXPECT_EQ(*arguments, c.expected) << c.name;
  }
}

TEST(BrowserArguments, RefuseAProxyTheRuntimeCannotUse) {
  struct Case {
    const char* proxy;
    const char* error;
  };
  // Unlike http, which falls back on port 80, socks5 has to name its port.
  const Case cases[] = {
      {"https://proxy.example.com:3128", "unsupported proxy scheme \"https\""},
      {"socks4://proxy.example.com:1080", "unsupported proxy scheme \"socks4\""},
      {"socks5://proxy.example.com", "names no port"},
  };
  for (const auto& c : cases) {
    auto arguments = shell::browser_arguments(entry_with(c.proxy, std::nullopt));
    ASSERT_FALSE(arguments) << c.proxy;
    EXPECT_NE(arguments.error_text().find(c.error), std::string::npos) << arguments.error_text();
  }
}

TEST(MissingRuntimeDialog, HasThreeParagraphsAndOneLinkThatShowsItsTarget) {
  std::string content(shell::missing_runtime_content);
  ASSERT_EQ(content.back(), '\n');
  std::vector<std::string> paragraphs;
  // The last paragraph ends in a single newline, so the search fails there and the end is set just
  // before that newline. The start then lands one past the size, which ends the loop.
  for (std::size_t start = 0; start < content.size();) {
    std::size_t end = content.find("\n\n", start);
    if (end == std::string::npos) end = content.size() - 1;
    paragraphs.push_back(content.substr(start, end - start));
    start = end + 2;
  }
  ASSERT_EQ(paragraphs.size(), 3u) << content;
  EXPECT_EQ(paragraphs[0], "Could not find the WebView2 Runtime.");
  EXPECT_EQ(paragraphs[2],
            "You may have it installed on another user account, but it is not available for "
            "this one.");
  const std::string url(shell::runtime_download_url);
  // The address must appear twice, as the link's target and as its visible text.
  EXPECT_EQ(paragraphs[1], "Make sure it is installed or download it from <A HREF=\"" + url +
                               "\">" + url + "</A>");
  // A search backwards from position 0 can match only at the start, so this tests a prefix.
  EXPECT_EQ(url.rfind("https://", 0), 0u);
}

}  // namespace
