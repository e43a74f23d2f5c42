#include "shell/menu.hpp"

namespace shell {

std::string about_text(const AboutMetadata& m) {
  std::string text;
  if (m.name) text += "Name: " + *m.name + "\n";
  if (m.version) {
    text += "Version: " + *m.version;
    if (m.short_version) text += " (" + *m.short_version + ")";
    text += "\n";
  }
  if (m.authors) {
    text += "Authors: ";
    for (std::size_t i = 0; i < m.authors->size(); ++i) {
      if (i > 0) text += ", ";
      text += (*m.authors)[i];
    }
    text += "\n";
  }
  if (m.license) text += "License: " + *m.license + "\n";
  if (m.website_label || m.website) {
    text += "Website: ";
    // With both set, the line holds the label, a space and the address; with one set, that one
    // alone.
    if (m.website_label && m.website) {
      text += *m.website_label + " " + *m.website;
    } else {
      text += m.website_label ? *m.website_label : *m.website;
    }
    text += "\n";
  }
  if (m.comments) text += "\n" + *m.comments + "\n";
  if (m.copyright) text += "\n" + *m.copyright + "\n";
  return text;
}

}  // namespace shell
