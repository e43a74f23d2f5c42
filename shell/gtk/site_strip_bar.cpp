/*
 * Builds a bar that shows a page's origin, with a mark for sites that are not secure and two
 * buttons, and refills it for each site. make_site_strip creates the widgets once and attaches
 * their StripParts to the strip under strip_key. show_site_strip finds them there again, so it
 * needs only the widget: it writes the new origin and flags into the same labels and buttons, or
 * hides the strip when given null. Clicks go through on_clicked to the callback given at creation.
 */
#include "site_strip_bar.hpp"

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>

#include "bars.hpp"
#include "gobject_ptr.hpp"

namespace shell::gtk {
namespace {

constexpr char strip_key[] = "shell-site-strip";

// The three widgets belong to the strip's containers; these pointers only let later updates and
// clicks reach them.
struct StripParts {
  SiteStripTexts texts;
  std::function<void(SiteStripButton)> used;
  GtkWidget* origin = nullptr;      // in the strip
  GtkWidget* not_secure = nullptr;  // in the strip
  GtkWidget* open = nullptr;        // in the strip
};

std::string escaped(std::string_view text) {
  // The length is passed because a string_view need not end in a null character, as with the
  // pieces origin_markup cuts out.
  const GCharPtr markup(g_markup_escape_text(text.data(), static_cast<gssize>(text.size())));
  return markup.get();
}

// The origin with its host in bold, every part escaped: nothing of it is read as markup.
std::string origin_markup(const SiteStrip& strip) {
  const std::string_view origin = strip.origin;
  // Both values are clamped to the text, since substr throws when its start lies past the end.
  // With 19 characters, a start of 8 and a length of 50 give 11 in bold; a start of 30 becomes 19,
  // leaves length 0, and the origin is shown without bold.
  const std::size_t begin = std::min(strip.host_begin, origin.size());
  const std::size_t length = std::min(strip.host_length, origin.size() - begin);
  if (length == 0) return escaped(origin);
  return escaped(origin.substr(0, begin)) + "<b>" + escaped(origin.substr(begin, length)) + "</b>" +
         escaped(origin.substr(begin + length));
}

void on_clicked(GtkButton* button, gpointer data) {
  const auto* parts = static_cast<StripParts*>(data);
  // Only two buttons are connected here, so whichever is not `open` is the way back.
  parts->used(GTK_WIDGET(button) == parts->open ? SiteStripButton::open_in_browser
                                                : SiteStripButton::back_to_app);
}

}  // namespace

GtkWidget* make_site_strip(SiteStripTexts texts, std::function<void(SiteStripButton)> used) {
  GtkWidget* strip = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_style_context_add_class(gtk_widget_get_style_context(strip), "site-strip");
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_widget_set_margin_start(row, 8);
  gtk_widget_set_margin_end(row, 6);
  gtk_widget_set_margin_top(row, 3);
  gtk_widget_set_margin_bottom(row, 3);

  auto owned = std::make_unique<StripParts>();
  owned->texts = std::move(texts);
  owned->used = std::move(used);
  // Ownership moves into attach, so the code below, the click handlers included, uses the returned
  // pointer.
  StripParts* parts = attach(strip, strip_key, std::move(owned));

  parts->origin = gtk_label_new("");
  // A long host loses its start, never the end that says whose it is.
  gtk_label_set_ellipsize(GTK_LABEL(parts->origin), PANGO_ELLIPSIZE_START);
  gtk_label_set_xalign(GTK_LABEL(parts->origin), 0.0F);
  // In bold, in the theme's own colour: readable on a light theme and a dark one.
  parts->not_secure = gtk_label_new(nullptr);
  const std::string mark = "<b>" + escaped(parts->texts.not_secure) + "</b>";
  gtk_label_set_markup(GTK_LABEL(parts->not_secure), mark.c_str());
  // Keeps the show_all on the row below from revealing it; show_site_strip decides for each site.
  gtk_widget_set_no_show_all(parts->not_secure, TRUE);
  GtkWidget* back = gtk_button_new_with_label(parts->texts.back.c_str());
  parts->open = gtk_button_new_with_label(parts->texts.open.c_str());
  gtk_widget_set_no_show_all(parts->open, TRUE);
  for (GtkWidget* button : {back, parts->open}) {
    gtk_widget_set_valign(button, GTK_ALIGN_CENTER);
    g_signal_connect(button, "clicked", G_CALLBACK(on_clicked), parts);
  }
  gtk_box_pack_start(GTK_BOX(row), parts->origin, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), parts->not_secure, FALSE, FALSE, 6);
  // The way back comes first, on screen and for the keyboard (F6 lands on it).
  gtk_box_pack_end(GTK_BOX(row), parts->open, FALSE, FALSE, 0);
  gtk_box_pack_end(GTK_BOX(row), back, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(strip), row, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(strip), gtk_separator_new(GTK_ORIENTATION_HORIZONTAL), FALSE, FALSE,
                     0);
  gtk_widget_show_all(row);
  gtk_widget_set_no_show_all(strip, TRUE);
  prepare_bar(strip);
  return strip;
}

void show_site_strip(GtkWidget* widget, const SiteStrip* strip) {
  auto* parts = attached<StripParts>(widget, strip_key);
  if (parts == nullptr) return;
  if (strip == nullptr) {
    gtk_widget_hide(widget);
    return;
  }
  const std::string markup = origin_markup(*strip);
  gtk_label_set_markup(GTK_LABEL(parts->origin), markup.c_str());
  gtk_widget_set_tooltip_text(parts->origin, strip->origin.c_str());
  // Set both ways on each call, as the widgets still carry the state of the site before.
  gtk_widget_set_visible(parts->not_secure, strip->not_secure);
  gtk_widget_set_visible(parts->open, !strip->open_address.empty());
  set_bar_name(widget, parts->texts.name_of(*strip));
  gtk_widget_show(widget);
}

}  // namespace shell::gtk
