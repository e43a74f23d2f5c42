// One document of one webview, as what it made or registered is kept for it: the window and
// webview it is shown in and its token (unique within the webview).
#pragma once

#include <string>
#include <string_view>

namespace shell {

struct DocumentRef {
  std::string window_label;
  std::string webview_label;
  std::string document;

  // Whether this is the webview's `document`; an empty `document` stands for every document of
  // the webview.
  bool within(std::string_view webview, std::string_view other_document) const {
    return webview_label == webview && (other_document.empty() || document == other_document);
  }
  bool operator==(const DocumentRef&) const = default;
};

}  // namespace shell
