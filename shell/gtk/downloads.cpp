/*
 * Saves what web views download into the user's download folder and shows the downloads as lines
 * of info bars. take_downloads listens on the context; each new download gets a destination
 * handler, and a line when its view carries the Downloads object that show_downloads attached. The
 * destination handler reserves a file by creating it, or leaves a reason on the download and
 * cancels it, and the line's "failed" handler reads that reason. WebKit sends "finished" after
 * "failed" too, so failed_ decides which of them sets the final text. A closed line is freed from
 * an idle callback.
 */
#include "downloads.hpp"

#include <fcntl.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dbus_handles.hpp"
#include "gobject_ptr.hpp"
#include "shell/backend/download_name.hpp"
#include "shell/backend/lease.hpp"
#include "shell/result.hpp"

namespace shell::gtk {
namespace {

constexpr char downloads_key[] = "shell-downloads";
// Why the program ended a download itself (no folder to save into), kept on the download.
constexpr char failure_key[] = "shell-download-failure";
// Names tried before giving up: "estimate (1).pdf" up to "estimate (999).pdf".
constexpr int max_numbered_names = 1000;

// The user's download folder, made when missing; the home folder when it cannot be.
std::string download_folder() {
  // GLib returns null when no download folder is configured and keeps ownership of the string
  // otherwise; the copy lets GCharPtr free the result in both cases.
  const char* configured = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  GCharPtr folder(configured ? g_strdup(configured)
                             : g_build_filename(g_get_home_dir(), "Downloads", nullptr));
  if (g_mkdir_with_parents(folder.get(), 0755) != 0) return g_get_home_dir();
  return folder.get();
}

// Takes the first free name of `name`, "name (1)", ... in `folder` by creating the file: no other
// download, of this program or another, can take the same one.
Result<std::string> reserve_file(const std::string& folder, const std::string& name) {
  // With "estimate.pdf" and "estimate (1).pdf" taken, n = 0 and n = 1 fail with EEXIST and n = 2
  // creates "estimate (2).pdf".
  for (int n = 0; n < max_numbered_names; ++n) {
    GCharPtr path(g_build_filename(folder.c_str(), numbered_file_name(name, n).c_str(), nullptr));
    // O_CREAT with O_EXCL tests and takes the name in one step. Only the name matters, so the file
    // is closed at once and stays behind empty as the claim.
    const int fd = g_open(path.get(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      close(fd);
      return std::string(path.get());
    }
    // An error such as a missing permission would meet the other names too, so it ends the search.
    if (errno != EEXIST) {
      return Error{"cannot save into " + folder + ": " + std::strerror(errno)};
    }
  }
  return Error{"no free name for " + name + " in " + folder};
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  Result<std::string> path = reserve_file(download_folder(), download_file_name(suggested));
  if (!path) {
    // Attached before the cancel, because the cancel leads to "failed", whose handler looks for
    // the reason. No destination is set on this path, so that handler finds no file to remove.
    attach(download, failure_key, std::make_unique<std::string>(path.error_text()));
    webkit_download_cancel(download);
    return TRUE;
  }
  GCharPtr uri(g_filename_to_uri(path->c_str(), nullptr, nullptr));
  // The file is the program's own, made empty a moment ago: WebKit writes over it.
  webkit_download_set_allow_overwrite(download, TRUE);
  webkit_download_set_destination(download, uri.get());
  return TRUE;
}

class Downloads;

// One download's line in the bars.
class DownloadLine {
 public:
  DownloadLine(Downloads& owner, GtkBox* bars, WebKitDownload* download);
  ~DownloadLine();
  DownloadLine(const DownloadLine&) = delete;
  DownloadLine& operator=(const DownloadLine&) = delete;

 private:
  // Starts at 1: GTK's own responses, GTK_RESPONSE_CLOSE among them, are negative and arrive in
  // the same handler.
  enum Response { cancel_response = 1, open_response, folder_response };
  static void on_progress(WebKitDownload*, GParamSpec*, gpointer data);
  static void on_created(WebKitDownload*, gchar*, gpointer data);
  static void on_failed(WebKitDownload*, GError* error, gpointer data);
  static void on_finished(WebKitDownload*, gpointer data);
  static void on_response(GtkInfoBar*, gint response, gpointer data);
  static void on_shown_in_folder(GObject* bus, GAsyncResult* result, gpointer data);

  std::string path() const;
  void show_name();
  void show_progress();
  void ended();
  void open_file();
  void show_in_folder();
  void show_folder();
  void tell(const std::string& text);
  // Ends the line with `text` as the reason, and removes what was written.
  void fail(const std::string& text);

  Downloads& owner_;
  GObjectPtr<WebKitDownload> download_;
  GObjectPtr<GtkWidget> bar_;
  // The widgets from here to show_ sit inside bar_ and are valid until it is destroyed.
  GtkWidget* name_;
  GtkWidget* progress_;
  GtkWidget* status_;
  GtkWidget* cancel_;
  GtkWidget* open_;
  GtkWidget* show_;
  // Set by fail and read by on_finished, so that the "finished" after a failure does not turn the
  // line into a saved one.
  bool failed_ = false;
  // Tells the answer to the D-Bus call in show_in_folder whether the line still exists.
  Lease lease_;
};

// The lines of one view.
class Downloads {
 public:
  explicit Downloads(GtkBox* bars) : bars_(GObjectPtr<GtkBox>::share(bars)) {}

  void add(WebKitDownload* download) {
    // The signal handlers hold the line's address, which the unique_ptr keeps unchanged when the
    // vector grows.
    lines_.push_back(std::make_unique<DownloadLine>(*this, bars_.get(), download));
  }
  void remove(const DownloadLine* line) {
    // Not at once: the line's own signal handler is running.
    auto found = std::find_if(lines_.begin(), lines_.end(),
                              [&](const auto& owned) { return owned.get() == line; });
    // A second close before the idle callback has run ends here, as the line has already left
    // lines_.
    if (found == lines_.end()) return;
    // Ownership moves to the idle source. The delete sits in its destroy notify, so the line is
    // freed once, whether the source runs or is removed before.
    auto* held = new std::unique_ptr<DownloadLine>(std::move(*found));
    lines_.erase(found);
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, held,
        [](gpointer data) { delete static_cast<std::unique_ptr<DownloadLine>*>(data); });
  }
  GtkWindow* window() const {
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(bars_.get()));
    return GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
  }

 private:
  // Declared before lines_ and so destroyed after it: the lines take their bars out of the box
  // while it is still held.
  GObjectPtr<GtkBox> bars_;
  std::vector<std::unique_ptr<DownloadLine>> lines_;
};

DownloadLine::DownloadLine(Downloads& owner, GtkBox* bars, WebKitDownload* download)
    : owner_(owner), download_(GObjectPtr<WebKitDownload>::share(download)) {
  GtkWidget* bar = gtk_info_bar_new();
  bar_ = GObjectPtr<GtkWidget>::share(bar);
  gtk_info_bar_set_message_type(GTK_INFO_BAR(bar), GTK_MESSAGE_INFO);
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  name_ = gtk_label_new("");
  gtk_label_set_ellipsize(GTK_LABEL(name_), PANGO_ELLIPSIZE_MIDDLE);
  gtk_label_set_max_width_chars(GTK_LABEL(name_), 48);
  progress_ = gtk_progress_bar_new();
  gtk_widget_set_valign(progress_, GTK_ALIGN_CENTER);
  gtk_widget_set_size_request(progress_, 160, -1);
  status_ = gtk_label_new("Starting…");
  gtk_box_pack_start(GTK_BOX(row), name_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), progress_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), status_, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar))), row);
  cancel_ = gtk_info_bar_add_button(GTK_INFO_BAR(bar), "Cancel", cancel_response);
  open_ = gtk_info_bar_add_button(GTK_INFO_BAR(bar), "Open", open_response);
  show_ = gtk_info_bar_add_button(GTK_INFO_BAR(bar), "Show in folder", folder_response);
  g_signal_connect(bar, "response", G_CALLBACK(on_response), this);
  gtk_box_pack_start(bars, bar, FALSE, FALSE, 0);
  gtk_widget_show_all(bar);
  // Hidden after show_all, which would show them again; on_finished brings them back once the file
  // is complete.
  gtk_widget_hide(open_);
  gtk_widget_hide(show_);

  g_signal_connect(download, "notify::estimated-progress", G_CALLBACK(on_progress), this);
  g_signal_connect(download, "created-destination", G_CALLBACK(on_created), this);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), this);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), this);
  show_name();
}

DownloadLine::~DownloadLine() {
  // Disconnected first, so that neither the download, which is not cancelled here, nor the
  // destruction of the bar can call into a dying line.
  g_signal_handlers_disconnect_by_data(download_.get(), this);
  g_signal_handlers_disconnect_by_data(bar_.get(), this);
  gtk_widget_destroy(bar_.get());
}

std::string DownloadLine::path() const {
  const char* uri = webkit_download_get_destination(download_.get());
  // An empty path stands for "no file yet", or for a URI that names no local file; show_name and
  // fail test for it.
  if (uri == nullptr) return {};
  GCharPtr path(g_filename_from_uri(uri, nullptr, nullptr));
  return path ? path.get() : "";
}

void DownloadLine::show_name() {
  const std::string saved = path();
  // GLib gives "." as the base name of an empty path, so the label below tests `saved` instead.
  // The display name is valid UTF-8, which a GTK label requires and a file name need not be.
  GCharPtr base(g_path_get_basename(saved.empty() ? "" : saved.c_str()));
  GCharPtr shown(g_filename_display_name(base.get()));
  gtk_label_set_text(GTK_LABEL(name_), saved.empty() ? "Download" : shown.get());
}

void DownloadLine::show_progress() {
  const guint64 received = webkit_download_get_received_data_length(download_.get());
  // Stays 0 without a response or a stated length. 1500000 of 6000000 bytes reads "1.5 MB of 6.0
  // MB"; without a total it reads "1.5 MB" and the bar pulses one step at each notification.
  guint64 total = 0;
  if (WebKitURIResponse* response = webkit_download_get_response(download_.get())) {
    total = webkit_uri_response_get_content_length(response);
  }
  GCharPtr got(g_format_size(received));
  std::string text = got.get();
  if (total > 0) {
    GCharPtr all(g_format_size(total));
    text += std::string(" of ") + all.get();
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(progress_),
                                  webkit_download_get_estimated_progress(download_.get()));
  } else {
    gtk_progress_bar_pulse(GTK_PROGRESS_BAR(progress_));
  }
  gtk_label_set_text(GTK_LABEL(status_), text.c_str());
}

void DownloadLine::ended() {
  // The close button appears only now, so the line of a running download offers Cancel and cannot
  // be closed.
  gtk_widget_hide(cancel_);
  gtk_widget_hide(progress_);
  gtk_info_bar_set_show_close_button(GTK_INFO_BAR(bar_.get()), TRUE);
}

void DownloadLine::tell(const std::string& text) {
  gtk_label_set_text(GTK_LABEL(status_), text.c_str());
}

void DownloadLine::on_progress(WebKitDownload*, GParamSpec*, gpointer data) {
  static_cast<DownloadLine*>(data)->show_progress();
}

void DownloadLine::on_created(WebKitDownload*, gchar*, gpointer data) {
  static_cast<DownloadLine*>(data)->show_name();
}

void DownloadLine::on_failed(WebKitDownload* download, GError* error, gpointer data) {
  auto* self = static_cast<DownloadLine*>(data);
  // Looked at before the error code: the cancel in on_decide_destination also counts as one by the
  // user and would read "Cancelled" without its reason.
  if (const auto* reason = attached<std::string>(download, failure_key)) {
    self->fail("Failed: " + *reason);
  } else if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR,
                             WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER)) {
    self->fail("Cancelled");
  } else {
    self->fail(std::string("Failed: ") + error->message);
  }
}

void DownloadLine::fail(const std::string& text) {
  // Reached from "failed" and from on_finished for a download that ended short. The reserved file
  // goes even when it is still empty; without a destination there is nothing to remove.
  failed_ = true;
  ended();
  gtk_info_bar_set_message_type(GTK_INFO_BAR(bar_.get()), GTK_MESSAGE_ERROR);
  tell(text);
  // What was written is incomplete, under a name this program took: it goes.
  if (const std::string partial = path(); !partial.empty()) g_unlink(partial.c_str());
}

void DownloadLine::on_finished(WebKitDownload* download, gpointer data) {
  auto* self = static_cast<DownloadLine*>(data);
  if (self->failed_) return;  // "failed" came first and said why
  const guint64 received = webkit_download_get_received_data_length(download);
  WebKitURIResponse* response = webkit_download_get_response(download);
  // 0 when no length was stated, and the check for a short download is then skipped. With a length
  // of 1000, a download that ends at 300 bytes fails and its file is removed.
  const guint64 total = response ? webkit_uri_response_get_content_length(response) : 0;
  GCharPtr size(g_format_size(received));
  // WebKit ends a download whose connection closed early as if it were complete.
  if (total > 0 && received < total) {
    GCharPtr all(g_format_size(total));
    self->fail(std::string("Failed: the connection ended after ") + size.get() + " of " +
               all.get());
    return;
  }
  self->ended();
  self->show_name();
  self->tell(std::string("Saved, ") + size.get());
  gtk_widget_show(self->open_);
  gtk_widget_show(self->show_);
}

void DownloadLine::on_response(GtkInfoBar*, gint response, gpointer data) {
  auto* self = static_cast<DownloadLine*>(data);
  switch (response) {
    case cancel_response:
      // Only asks WebKit to stop; the line changes when "failed" arrives.
      webkit_download_cancel(self->download_.get());
      break;
    case open_response:
      self->open_file();
      break;
    case folder_response:
      self->show_in_folder();
      break;
    case GTK_RESPONSE_CLOSE:
      self->owner_.remove(self);
      break;
    default:
      break;
  }
}

void DownloadLine::open_file() {
  GError* raw_error = nullptr;
  const char* uri = webkit_download_get_destination(download_.get());
  if (!gtk_show_uri_on_window(owner_.window(), uri, GDK_CURRENT_TIME, &raw_error)) {
    GErrorPtr error(raw_error);
    tell(std::string("Cannot open: ") + error->message);
  }
}

// The file manager shows the folder with the file selected (org.freedesktop.FileManager1);
// without one, the folder opens.
void DownloadLine::show_in_folder() {
  GError* raw_error = nullptr;
  auto bus =
      GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw_error));
  GErrorPtr error(raw_error);
  if (!bus) {
    show_folder();
    return;
  }
  const char* uris[] = {webkit_download_get_destination(download_.get()), nullptr};
  // Does not block, and gives up after 5000 ms. The line may be closed in the meantime, so the
  // callback gets a handle tied to the lease and not a bare pointer.
  g_dbus_connection_call(bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                         "org.freedesktop.FileManager1", "ShowItems",
                         g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
                         nullptr, on_shown_in_folder,
                         HandlerData<DownloadLine>::make(this, lease_));
}

void DownloadLine::on_shown_in_folder(GObject* bus, GAsyncResult* result, gpointer data) {
  // The call is finished even when the line is gone, so that its reply or error is freed. `self`
  // is read before the handle is freed; a failed call, such as one without a file manager to
  // answer, opens the folder instead.
  GError* raw_error = nullptr;
  GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &raw_error));
  GErrorPtr error(raw_error);
  DownloadLine* self = HandlerData<DownloadLine>::from(data);
  HandlerData<DownloadLine>::free(data);
  if (self != nullptr && !reply) self->show_folder();
}

void DownloadLine::show_folder() {
  const std::string saved = path();
  GCharPtr folder(g_path_get_dirname(saved.c_str()));
  GCharPtr uri(g_filename_to_uri(folder.get(), nullptr, nullptr));
  // Without a URI no GError is set, so the message then falls back to the folder's path.
  GError* raw_error = nullptr;
  if (!uri || !gtk_show_uri_on_window(owner_.window(), uri.get(), GDK_CURRENT_TIME, &raw_error)) {
    GErrorPtr error(raw_error);
    tell(std::string("Cannot show the folder: ") + (error ? error->message : folder.get()));
  }
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  // Connected for downloads without a view or without lines as well: they are saved in the same
  // folder, just not shown.
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
  WebKitWebView* view = webkit_download_get_web_view(download);
  if (view == nullptr) return;
  if (auto* downloads = static_cast<Downloads*>(g_object_get_data(G_OBJECT(view), downloads_key))) {
    downloads->add(download);
  }
}

// A response the view cannot show (a drawing, an archive) is downloaded, as in a browser; WebKit's
// default would drop it silently. Attachments WebKit downloads by itself.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  // FALSE leaves the decision to WebKit's default, here for navigations and below for types the
  // view can show.
  if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  if (webkit_response_policy_decision_is_mime_type_supported(response)) return FALSE;
  webkit_policy_decision_download(decision);
  return TRUE;
}

}  // namespace

void take_downloads(WebKitWebContext* context) {
  // Meant for one call per context: a second connection would add two lines for each download.
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

void show_downloads(WebKitWebView* view, GtkBox* bars) {
  // on_download_started finds the lines again by this key. The view's context needs take_downloads
  // as well, or no line is added.
  attach(view, downloads_key, std::make_unique<Downloads>(bars));
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
}

}  // namespace shell::gtk
