// The WebView2 adapter in this process, over the fake runtime.
#include <gtest/gtest.h>

namespace {

TEST(WebView2Adapter, Placeholder) { SUCCEED(); }

}  // namespace
