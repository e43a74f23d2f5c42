/*
 * Takes a path apart into a root and the parts after it, and puts it together again. split_root
 * decides first what the root is, and the other steps work only behind its length, so neither
 * trimming nor ".." can eat into a drive, a share or a leading separator. normalize writes the
 * root in the style's spelling and then the cleaned parts; join and resolve end in it.
 * basename_part and extname only cut the text, without working out "." or "..".
 */
#include "path_utils.hpp"

#include <vector>

namespace shell::paths {
namespace {

// In the POSIX style a backslash is an ordinary character of a name.
bool is_separator(char c, Style style) {
  return c == '/' || (style == Style::windows && c == '\\');
}

char separator(Style style) { return style == Style::windows ? '\\' : '/'; }

bool is_drive_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The root of a path as written: "", "/", "C:", "C:\", "\", "\\server\share\".
struct Root {
  std::string text;  // in the style's own spelling
  bool absolute = false;
  std::size_t length = 0;  // characters of the input the root takes
};

Root split_root(std::string_view path, Style style) {
  if (style == Style::posix) {
    if (!path.empty() && path[0] == '/') return {"/", true, 1};
    return {};
  }
  // UNC: two separators, a server and a share.
  if (path.size() > 2 && is_separator(path[0], style) && is_separator(path[1], style) &&
      !is_separator(path[2], style)) {
    // "//srv/share/x" gives server_end 5, share_start 6 and share_end 11, and the root text
    // "\\srv\share\".
    std::size_t server_end = 2;
    while (server_end < path.size() && !is_separator(path[server_end], style)) ++server_end;
    std::size_t share_start = server_end;
    while (share_start < path.size() && is_separator(path[share_start], style)) ++share_start;
    std::size_t share_end = share_start;
    while (share_end < path.size() && !is_separator(path[share_end], style)) ++share_end;
    // Without a share there is no UNC root: "\\srv" falls through to the single separator below,
    // with the root "\" and "srv" as a part.
    if (share_end > share_start) {
      std::string text = "\\\\";
      text.append(path.substr(2, server_end - 2)).append("\\");
      text.append(path.substr(share_start, share_end - share_start)).append("\\");
      // The length stops before the separator after the share, though the text ends in one;
      // normal_parts drops the empty part this leaves.
      return {std::move(text), true, share_end};
    }
  }
  if (path.size() >= 2 && is_drive_letter(path[0]) && path[1] == ':') {
    if (path.size() >= 3 && is_separator(path[2], style)) {
      return {std::string(path.substr(0, 2)) + "\\", true, 3};
    }
    // A drive without a separator means that drive's current folder, so the path is relative and a
    // leading ".." stays: "C:..\a" is already normal.
    return {std::string(path.substr(0, 2)), false, 2};
  }
  if (!path.empty() && is_separator(path[0], style)) return {"\\", true, 1};
  return {};
}

// The parts after the root, with "." and ".." worked out.
std::vector<std::string_view> normal_parts(std::string_view rest, bool absolute, Style style) {
  // These are views into the caller's text, so they are good only as long as it lives.
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  // The pass at i == size() sees an empty part and adds nothing; `end + 1` then ends the loop.
  while (i <= rest.size()) {
    std::size_t end = i;
    while (end < rest.size() && !is_separator(rest[end], style)) ++end;
    const std::string_view part = rest.substr(i, end - i);
    if (part.empty() || part == ".") {
      // nothing
    } else if (part == "..") {
      // A ".." cancels the part before it, unless that is a ".." kept earlier. "a/../../b" leaves
      // ".." and "b"; "/a/../../b" leaves only "b", as nothing lies above a root.
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!absolute) {
        parts.push_back(part);
      }
    } else {
      parts.push_back(part);
    }
    i = end + 1;
  }
  return parts;
}

// The path with trailing separators removed, its root kept whole.
std::string_view trim_trailing(std::string_view path, const Root& root, Style style) {
  std::size_t end = path.size();
  while (end > root.length && is_separator(path[end - 1], style)) --end;
  return path.substr(0, end);
}

}  // namespace

bool is_absolute(std::string_view path, Style style) { return split_root(path, style).absolute; }

std::string normalize(std::string_view path, Style style) {
  const Root root = split_root(path, style);
  const auto parts = normal_parts(path.substr(root.length), root.absolute, style);
  std::string result = root.text;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // Only between parts: the root's text brings its own separator if it has one, and "C:a" must
    // not turn into "C:\a".
    if (i > 0) result.push_back(separator(style));
    result.append(parts[i]);
  }
  // Reached by a path with no root whose parts cancel out, such as "a/..".
  if (result.empty()) return ".";
  return result;
}

std::string join(std::span<const std::string> parts, Style style) {
  std::string joined;
  for (const std::string& part : parts) {
    if (part.empty()) continue;
    if (!joined.empty()) joined.push_back(separator(style));
    joined.append(part);
  }
  return normalize(joined, style);
}

std::string resolve(std::span<const std::string> parts, std::string_view base, Style style) {
  std::vector<std::string> used;
  bool anchored = false;
  // Walks from the right and stops after the first absolute part, since that one makes everything
  // to its left irrelevant; inserting at the front keeps the written order.
  for (auto part = parts.rbegin(); part != parts.rend() && !anchored; ++part) {
    if (part->empty()) continue;
    used.insert(used.begin(), *part);
    anchored = is_absolute(*part, style);
  }
  // `base` is taken as it is, so the result is absolute only when `base` is.
  if (!anchored) used.insert(used.begin(), std::string(base));
  return join(used, style);
}

std::string dirname(std::string_view path, Style style) {
  const Root root = split_root(path, style);
  const std::string_view trimmed = trim_trailing(path, root, style);
  // First steps back over the last part, then over the separators before it: "/a//b/" is trimmed
  // to "/a//b", `end` goes from 5 to 4 and then to 2, which leaves "/a".
  std::size_t end = trimmed.size();
  while (end > root.length && !is_separator(trimmed[end - 1], style)) --end;
  // `end` is just past the separator before the last part (or at the root's end).
  while (end > root.length && is_separator(trimmed[end - 1], style)) --end;
  // Nothing is left between the root and the last part: "a" gives ".", "/a" gives "/" and "C:a"
  // gives "C:".
  if (end <= root.length) return root.text.empty() ? "." : root.text;
  return normalize(trimmed.substr(0, end), style);
}

std::string basename(std::string_view path, std::optional<std::string_view> ext, Style style) {
  return std::string(basename_part(path, ext, style));
}

std::string_view basename_part(std::string_view path, std::optional<std::string_view> ext,
                               Style style) {
  const Root root = split_root(path, style);
  const std::string_view trimmed = trim_trailing(path, root, style);
  std::size_t start = trimmed.size();
  while (start > root.length && !is_separator(trimmed[start - 1], style)) --start;
  // Empty when nothing follows the root, as for "/". It stays a view into `path`; the path group's
  // basename command works out an offset from it.
  std::string_view base = trimmed.substr(start);
  if (ext && !ext->empty() && base.size() > ext->size() && base.ends_with(*ext)) {
    base.remove_suffix(ext->size());
  }
  return base;
}

std::string extname(std::string_view path, Style style) {
  const std::string base = basename(path, std::nullopt, style);
  // Without this the last dot of ".." would count and give the extension ".".
  if (base == "..") return "";
  const std::size_t dot = base.rfind('.');
  if (dot == std::string::npos || dot == 0) return "";
  return base.substr(dot);
}

}  // namespace shell::paths
