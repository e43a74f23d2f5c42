#include "downloads.hpp"

#include <fcntl.h>
#include <glib/gstdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dbus_handles.hpp"
#include "gobject_ptr.hpp"
#include "shell/backend/download_digest.hpp"
#include "shell/backend/download_name.hpp"
#include "shell/backend/lease.hpp"
#include "shell/result.hpp"
#include "translation.hpp"

namespace shell::gtk {
namespace {

constexpr char downloads_key[] = "shell-downloads";
// Why the program ended a download itself (no folder to save into), kept on the download.
constexpr char failure_key[] = "shell-download-failure";
// Names tried before giving up: "estimate (1).pdf" up to "estimate (999).pdf".
constexpr int max_numbered_names = 1000;
// Lines of the list shown at once; the others scroll.
constexpr int visible_lines = 3;
// Ended lines kept in the list; the oldest go first.
constexpr std::size_t kept_lines = 50;

constexpr char list_style[] = R"CSS(
.corvel-download-line { padding: 0 2px; }
button.corvel-download-line { padding: 0 8px; min-height: 20px; }
label.corvel-download-failed { color: @error_color; font-weight: bold; }
label.corvel-download-unconfirmed { color: @warning_color; }
)CSS";

// An open file descriptor, closed by the destructor.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_;
};

// The user's download folder, made when missing. Never another folder in its place: a download
// that cannot go where the user keeps them fails.
Result<std::string> download_folder() {
  const char* configured = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  GCharPtr folder(configured ? g_strdup(configured)
                             : g_build_filename(g_get_home_dir(), "Downloads", nullptr));
  if (g_mkdir_with_parents(folder.get(), 0755) != 0) {
    return errors::from_errno(errno,
                              std::string("cannot make the download folder ") + folder.get());
  }
  return std::string(folder.get());
}

// Creates `name` in `folder` if nothing (no file, no link, not even a broken one) is there.
// 1 when made, 0 when taken, -1 on another failure (errno says which).
int create_new(const FileDescriptor& folder, const std::string& name) {
  FileDescriptor made(openat(folder.get(), name.c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (made) return 1;
  return errno == EEXIST ? 0 : -1;
}

bool exists(const FileDescriptor& folder, const std::string& name) {
  struct stat info {};
  return fstatat(folder.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

// Takes the first free name of `name`, "name (1)", ... in `folder`: free means that neither it nor
// the engine's temporary name beside it is there. The name is taken by creating the file, so no
// other download, of this program or another, can take it; the temporary name is taken the same
// way to prove it free, and given back at once: WebKit makes that file itself (it would follow a
// link there, or keep a backup of a file).
Result<std::string> reserve_file(const std::string& folder, const std::string& name) {
  FileDescriptor directory(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!directory) return errors::from_errno(errno, "cannot open " + folder);
  const auto failed = [&] { return errors::from_errno(errno, "cannot save into " + folder); };
  for (int n = 0; n < max_numbered_names; ++n) {
    const std::string candidate = numbered_file_name(name, n);
    const std::string temporary = download_temporary_name(candidate);
    // A name that is another download's temporary name is not free either.
    if (candidate.ends_with(download_temporary_suffix) &&
        exists(directory,
               candidate.substr(0, candidate.size() - download_temporary_suffix.size()))) {
      continue;
    }
    const int made = create_new(directory, candidate);
    if (made < 0) return failed();
    if (made == 0) continue;
    const int temporary_made = create_new(directory, temporary);
    if (temporary_made > 0) {
      unlinkat(directory.get(), temporary.c_str(), 0);
      GCharPtr path(g_build_filename(folder.c_str(), candidate.c_str(), nullptr));
      return std::string(path.get());
    }
    const int error = errno;
    unlinkat(directory.get(), candidate.c_str(), 0);
    if (temporary_made < 0) {
      errno = error;
      return failed();
    }
  }
  return errors::platform("no free name for " + name + " in " + folder);
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  Result<std::string> folder = download_folder();
  Result<std::string> path = folder ? reserve_file(*folder, download_file_name(suggested))
                                    : Result<std::string>(folder.error());
  if (!path) {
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

// The digest of the file at `path` in base64, as the algorithm of `digest` makes it; computed on a
// worker thread (a download may be large).
struct DigestJob {
  std::string path;
  GChecksumType type;
};

void digest_file(GTask* task, gpointer, gpointer data, GCancellable*) {
  const auto* job = static_cast<const DigestJob*>(data);
  const FilePtr file(std::fopen(job->path.c_str(), "rbe"));
  if (!file) {
    g_task_return_new_error(task, G_IO_ERROR, g_io_error_from_errno(errno), "%s",
                            std::strerror(errno));
    return;
  }
  Unique<GChecksum, g_checksum_free> checksum(g_checksum_new(job->type));
  std::vector<guchar> buffer(1 << 16);
  std::size_t read = 0;
  while ((read = std::fread(buffer.data(), 1, buffer.size(), file.get())) > 0) {
    g_checksum_update(checksum.get(), buffer.data(), static_cast<gssize>(read));
  }
  std::vector<guint8> digest(64);
  gsize length = digest.size();
  g_checksum_get_digest(checksum.get(), digest.data(), &length);
  g_task_return_pointer(task, g_base64_encode(digest.data(), length), g_free);
}

class DownloadList;

// One download's line in the list.
class DownloadLine {
 public:
  DownloadLine(DownloadList& owner, WebKitDownload* download);
  ~DownloadLine();
  DownloadLine(const DownloadLine&) = delete;
  DownloadLine& operator=(const DownloadLine&) = delete;

  GtkWidget* widget() const { return row_.get(); }
  bool has_ended() const { return ended_; }

 private:
  static void on_progress(WebKitDownload*, GParamSpec*, gpointer data);
  static void on_created(WebKitDownload*, gchar*, gpointer data);
  static void on_failed(WebKitDownload*, GError* error, gpointer data);
  static void on_finished(WebKitDownload*, gpointer data);
  static void on_digested(GObject*, GAsyncResult* result, gpointer data);
  static void on_shown_in_folder(GObject* bus, GAsyncResult* result, gpointer data);

  std::string path() const;
  void show_name();
  void show_progress();
  void ended(const char* icon, const char* said);
  // Whether the body the engine calls finished is whole: saved, failed, or checked later.
  void check_body();
  void saved(bool confirmed);
  void open_file();
  void show_in_folder();
  void show_folder();
  void tell(const std::string& text);
  // Ends the line with `text` as the reason, and removes what was written.
  void fail(const std::string& text);

  DownloadList& owner_;
  GObjectPtr<WebKitDownload> download_;
  GObjectPtr<GtkWidget> row_;
  GtkWidget* icon_;
  GtkWidget* name_;
  GtkWidget* progress_;
  GtkWidget* status_;
  GtkWidget* cancel_;
  GtkWidget* open_;
  GtkWidget* show_;
  bool failed_ = false;
  bool ended_ = false;
  // Tells the answer to the D-Bus call in show_in_folder whether the line still exists.
  Lease lease_;
};

// The list of one view: one bar in the view's bars, shown while it has lines.
class DownloadList {
 public:
  explicit DownloadList(GtkBox* bars)
      : style_(GObjectPtr<GtkCssProvider>::adopt(gtk_css_provider_new())),
        line_heights_(
            GObjectPtr<GtkSizeGroup>::adopt(gtk_size_group_new(GTK_SIZE_GROUP_VERTICAL))) {
    gtk_css_provider_load_from_data(style_.get(), list_style, -1, nullptr);
    GtkWidget* bar = gtk_info_bar_new();
    bar_ = GObjectPtr<GtkWidget>::share(bar);
    gtk_info_bar_set_message_type(GTK_INFO_BAR(bar), GTK_MESSAGE_OTHER);
    scroller_ = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller_), GTK_POLICY_NEVER,
                                   GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(scroller_), TRUE);
    gtk_widget_set_hexpand(scroller_, TRUE);
    // The focus goes to the lines' buttons (F6 lands on the first), not to the scroller.
    gtk_widget_set_can_focus(scroller_, FALSE);
    lines_box_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_container_add(GTK_CONTAINER(scroller_), lines_box_);
    gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar))), scroller_);
    clear_ = gtk_info_bar_add_button(GTK_INFO_BAR(bar), tr("Clear"), clear_response);
    style(clear_, "corvel-download-line");
    g_signal_connect(bar, "response", G_CALLBACK(on_response), this);
    gtk_box_pack_start(bars, bar, FALSE, FALSE, 0);
    gtk_widget_show_all(bar);
    gtk_widget_hide(bar);  // until it has a line
    AtkObject* accessible = gtk_widget_get_accessible(bar);
    if (accessible != nullptr) atk_object_set_name(accessible, tr("Downloads"));
  }
  ~DownloadList() {
    g_signal_handlers_disconnect_by_data(bar_.get(), this);
    lines_.clear();
    gtk_widget_destroy(bar_.get());
  }
  DownloadList(const DownloadList&) = delete;
  DownloadList& operator=(const DownloadList&) = delete;

  void add(WebKitDownload* download) {
    auto line = std::make_unique<DownloadLine>(*this, download);
    GtkWidget* row = line->widget();
    gtk_box_pack_start(GTK_BOX(lines_box_), row, FALSE, FALSE, 0);
    // Every line as high as one with buttons, however it ended: the list is so many lines high.
    gtk_size_group_add_widget(line_heights_.get(), row);
    gtk_box_reorder_child(GTK_BOX(lines_box_), row, 0);  // the newest first
    lines_.push_back(std::move(line));
    // The oldest ended lines go when there are too many.
    for (auto it = lines_.begin(); lines_.size() > kept_lines && it != lines_.end();) {
      it = (*it)->has_ended() ? lines_.erase(it) : std::next(it);
    }
    gtk_widget_show_all(row);
    gtk_widget_show(bar_.get());
    fit();
    changed();
  }

  // A line ended or changed what it offers.
  void changed() {
    const bool any_ended = std::any_of(lines_.begin(), lines_.end(),
                                       [](const auto& line) { return line->has_ended(); });
    gtk_widget_set_visible(clear_, any_ended);
  }

  GtkWindow* window() const {
    GtkWidget* top = gtk_widget_get_toplevel(bar_.get());
    return GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
  }

  // Gives `widget` the list's style, with `style_class`.
  void style(GtkWidget* widget, const char* style_class) const {
    GtkStyleContext* context = gtk_widget_get_style_context(widget);
    gtk_style_context_add_provider(context, GTK_STYLE_PROVIDER(style_.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    gtk_style_context_add_class(context, style_class);
  }

 private:
  enum Response { clear_response = 1 };

  static void on_response(GtkInfoBar*, gint response, gpointer data) {
    if (response == clear_response) static_cast<DownloadList*>(data)->clear();
  }

  // Not at once: a line's own signal handler may be running. The ended lines leave.
  void clear() {
    auto* gone = new std::vector<std::unique_ptr<DownloadLine>>();
    for (auto it = lines_.begin(); it != lines_.end();) {
      if ((*it)->has_ended()) {
        gtk_widget_hide((*it)->widget());
        gone->push_back(std::move(*it));
        it = lines_.erase(it);
      } else {
        ++it;
      }
    }
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, gone,
        [](gpointer data) {
          delete static_cast<std::vector<std::unique_ptr<DownloadLine>>*>(data);
        });
    if (lines_.empty()) gtk_widget_hide(bar_.get());
    changed();
  }

  // At most `visible_lines` lines high.
  void fit() {
    if (lines_.empty()) return;
    int line_height = 0;
    gtk_widget_get_preferred_height(lines_.back()->widget(), nullptr, &line_height);
    gtk_scrolled_window_set_max_content_height(GTK_SCROLLED_WINDOW(scroller_),
                                               visible_lines * std::max(line_height, 1));
  }

  GObjectPtr<GtkCssProvider> style_;
  GObjectPtr<GtkSizeGroup> line_heights_;
  GObjectPtr<GtkWidget> bar_;
  GtkWidget* scroller_;
  GtkWidget* lines_box_;
  GtkWidget* clear_;
  std::vector<std::unique_ptr<DownloadLine>> lines_;
};

GtkWidget* line_button(DownloadList& owner, const char* label, GCallback clicked, gpointer data) {
  GtkWidget* button = gtk_button_new_with_label(label);
  gtk_button_set_relief(GTK_BUTTON(button), GTK_RELIEF_NONE);
  gtk_widget_set_valign(button, GTK_ALIGN_CENTER);
  owner.style(button, "corvel-download-line");
  g_signal_connect_swapped(button, "clicked", clicked, data);
  return button;
}

DownloadLine::DownloadLine(DownloadList& owner, WebKitDownload* download)
    : owner_(owner), download_(GObjectPtr<WebKitDownload>::share(download)) {
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  row_ = GObjectPtr<GtkWidget>::share(row);
  owner.style(row, "corvel-download-line");
  icon_ = gtk_image_new_from_icon_name("folder-download-symbolic", GTK_ICON_SIZE_MENU);
  name_ = gtk_label_new("");
  gtk_label_set_ellipsize(GTK_LABEL(name_), PANGO_ELLIPSIZE_MIDDLE);
  gtk_label_set_max_width_chars(GTK_LABEL(name_), 48);
  gtk_label_set_xalign(GTK_LABEL(name_), 0);
  progress_ = gtk_progress_bar_new();
  gtk_widget_set_valign(progress_, GTK_ALIGN_CENTER);
  gtk_widget_set_size_request(progress_, 120, -1);
  status_ = gtk_label_new(tr("Starting…"));
  gtk_label_set_ellipsize(GTK_LABEL(status_), PANGO_ELLIPSIZE_END);
  gtk_label_set_xalign(GTK_LABEL(status_), 0);
  gtk_widget_set_hexpand(status_, TRUE);
  cancel_ = line_button(owner, tr("Cancel"), G_CALLBACK(+[](gpointer data) {
                          webkit_download_cancel(static_cast<DownloadLine*>(data)->download_.get());
                        }),
                        this);
  open_ = line_button(
      owner, tr("Open"),
      G_CALLBACK(+[](gpointer data) { static_cast<DownloadLine*>(data)->open_file(); }), this);
  show_ = line_button(
      owner, tr("Show in folder"),
      G_CALLBACK(+[](gpointer data) { static_cast<DownloadLine*>(data)->show_in_folder(); }), this);
  for (GtkWidget* part : {icon_, name_, progress_, status_}) {
    gtk_box_pack_start(GTK_BOX(row), part, FALSE, FALSE, 0);
  }
  gtk_box_set_child_packing(GTK_BOX(row), status_, TRUE, TRUE, 0, GTK_PACK_START);
  for (GtkWidget* part : {show_, open_, cancel_}) {
    gtk_box_pack_end(GTK_BOX(row), part, FALSE, FALSE, 0);
  }
  gtk_widget_set_no_show_all(open_, TRUE);
  gtk_widget_set_no_show_all(show_, TRUE);

  g_signal_connect(download, "notify::estimated-progress", G_CALLBACK(on_progress), this);
  g_signal_connect(download, "created-destination", G_CALLBACK(on_created), this);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), this);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), this);
  show_name();
}

DownloadLine::~DownloadLine() {
  g_signal_handlers_disconnect_by_data(download_.get(), this);
  gtk_widget_destroy(row_.get());
}

std::string DownloadLine::path() const {
  const char* uri = webkit_download_get_destination(download_.get());
  // An empty path stands for "no file yet", or for a URI that names no local file; show_name and
  // fail test for it.
  if (uri == nullptr) return {};
  GCharPtr path(g_filename_from_uri(uri, nullptr, nullptr));
  return path ? path.get() : "";
}

// The saved name; before there is one (or when there is none), the server's made safe.
void DownloadLine::show_name() {
  const std::string saved = path();
  if (saved.empty()) {
    WebKitURIResponse* response = webkit_download_get_response(download_.get());
    const char* suggested =
        response ? webkit_uri_response_get_suggested_filename(response) : nullptr;
    gtk_label_set_text(GTK_LABEL(name_),
                       suggested ? download_file_name(suggested).c_str() : tr("Download"));
    return;
  }
  GCharPtr base(g_path_get_basename(saved.c_str()));
  GCharPtr shown(g_filename_display_name(base.get()));
  gtk_label_set_text(GTK_LABEL(name_), shown.get());
}

void DownloadLine::show_progress() {
  if (ended_) return;
  const guint64 received = webkit_download_get_received_data_length(download_.get());
  guint64 total = 0;
  if (WebKitURIResponse* response = webkit_download_get_response(download_.get())) {
    total = webkit_uri_response_get_content_length(response);
  }
  GCharPtr got(g_format_size(received));
  std::string text = got.get();
  if (total > 0) {
    GCharPtr all(g_format_size(total));
    text = fill(tr("{received} of {total}"), {{"received", got.get()}, {"total", all.get()}});
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(progress_),
                                  webkit_download_get_estimated_progress(download_.get()));
  } else {
    gtk_progress_bar_pulse(GTK_PROGRESS_BAR(progress_));
  }
  tell(text);
}

// The line's icon says how it ended, to the eye and (by its name) to assistive technology.
void DownloadLine::ended(const char* icon, const char* said) {
  ended_ = true;
  gtk_widget_hide(cancel_);
  gtk_widget_hide(progress_);
  gtk_image_set_from_icon_name(GTK_IMAGE(icon_), icon, GTK_ICON_SIZE_MENU);
  if (AtkObject* accessible = gtk_widget_get_accessible(icon_)) {
    atk_object_set_name(accessible, said);
  }
  owner_.changed();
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
  if (const auto* reason = attached<std::string>(download, failure_key)) {
    self->fail(fill(tr("Failed: {reason}"), {{"reason", *reason}}));
  } else if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR,
                             WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER)) {
    self->fail(tr("Cancelled"));
  } else {
    self->fail(fill(tr("Failed: {reason}"), {{"reason", error->message}}));
  }
}

void DownloadLine::fail(const std::string& text) {
  if (failed_) return;
  failed_ = true;
  show_name();
  ended("dialog-error-symbolic", tr("Error"));
  owner_.style(status_, "corvel-download-failed");
  owner_.style(name_, "corvel-download-failed");
  tell(text);
  // What was written is incomplete, under names this program took: they go.
  if (const std::string partial = path(); !partial.empty()) {
    g_unlink(partial.c_str());
    g_unlink(download_temporary_name(partial).c_str());
  }
}

void DownloadLine::on_finished(WebKitDownload*, gpointer data) {
  auto* self = static_cast<DownloadLine*>(data);
  if (self->failed_) return;  // "failed" came first and said why
  self->check_body();
}

void DownloadLine::check_body() {
  WebKitURIResponse* response = webkit_download_get_response(download_.get());
  SoupMessageHeaders* headers = response ? webkit_uri_response_get_http_headers(response) : nullptr;
  GCharPtr scheme(response ? g_uri_parse_scheme(webkit_uri_response_get_uri(response)) : nullptr);
  const bool network = scheme && (g_ascii_strcasecmp(scheme.get(), "https") == 0 ||
                                  g_ascii_strcasecmp(scheme.get(), "http") == 0);
  if (!network || headers == nullptr) {
    saved(true);  // made here (data: or blob:), whole by making
    return;
  }
  // A body with a content coding is unpacked on the way: its sizes and digests are of the packed
  // form, which is not what was saved. The packed form ends with its coding's own end mark (gzip's
  // trailer, brotli's last block), and the decoder fails a body that stops before it.
  const char* coding = soup_message_headers_get_one(headers, "Content-Encoding");
  const bool coded = coding != nullptr && g_ascii_strcasecmp(coding, "identity") != 0;
  const SoupEncoding framing = soup_message_headers_get_encoding(headers);
  const guint64 received = webkit_download_get_received_data_length(download_.get());
  const guint64 total = webkit_uri_response_get_content_length(response);
  // WebKit ends a download whose connection closed early as if it were complete.
  if (!coded && framing == SOUP_ENCODING_CONTENT_LENGTH && received != total) {
    GCharPtr got(g_format_size(received));
    GCharPtr all(g_format_size(total));
    fail(fill(tr("Failed: the connection ended after {received} of {total}"),
              {{"received", got.get()}, {"total", all.get()}}));
    return;
  }
  std::optional<BodyDigest> digest;
  for (const char* name : {"Repr-Digest", "Content-Digest"}) {
    const char* value = coded ? nullptr : soup_message_headers_get_one(headers, name);
    if (value != nullptr && (digest = body_digest(value))) break;
  }
  if (digest) {
    tell(tr("Checking…"));
    auto* job = new DigestJob{
        path(), digest->algorithm == "sha-512" ? G_CHECKSUM_SHA512 : G_CHECKSUM_SHA256};
    auto* expected = new std::pair<HandlerData<DownloadLine>*, std::string>(
        static_cast<HandlerData<DownloadLine>*>(HandlerData<DownloadLine>::make(this, lease_)),
        digest->base64);
    auto task = GObjectPtr<GTask>::adopt(g_task_new(nullptr, nullptr, on_digested, expected));
    g_task_set_task_data(task.get(), job,
                         [](gpointer data) { delete static_cast<DigestJob*>(data); });
    g_task_run_in_thread(task.get(), digest_file);
    return;
  }
  // Otherwise the end is known to be the body's proper end only with a length: libsoup 3 takes a
  // connection closed cleanly between two chunks for the last chunk, and a body without framing
  // ends wherever the connection does.
  saved(framing == SOUP_ENCODING_CONTENT_LENGTH || coded);
}

void DownloadLine::on_digested(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::pair<HandlerData<DownloadLine>*, std::string>> expected(
      static_cast<std::pair<HandlerData<DownloadLine>*, std::string>*>(data));
  DownloadLine* self = HandlerData<DownloadLine>::from(expected->first);
  HandlerData<DownloadLine>::free(expected->first);
  GError* raw_error = nullptr;
  GCharPtr digest(static_cast<char*>(g_task_propagate_pointer(G_TASK(result), &raw_error)));
  GErrorPtr error(raw_error);
  if (self == nullptr) return;
  if (!digest) {
    self->fail(fill(tr("Failed: cannot check the file: {reason}"), {{"reason", error->message}}));
  } else if (expected->second != digest.get()) {
    self->fail(tr("Failed: the file is not what the server sent (its digest differs)"));
  } else {
    self->saved(true);
  }
}

void DownloadLine::saved(bool confirmed) {
  show_name();
  const guint64 received = webkit_download_get_received_data_length(download_.get());
  GCharPtr size(g_format_size(received));
  if (confirmed) {
    ended("emblem-ok-symbolic", tr("Saved"));
    tell(fill(tr("Saved, {size}"), {{"size", size.get()}}));
  } else {
    ended("dialog-warning-symbolic", tr("Warning"));
    owner_.style(status_, "corvel-download-unconfirmed");
    tell(fill(tr("Unconfirmed, {size}: the server sent no size to check that it is complete"),
              {{"size", size.get()}}));
  }
  gtk_widget_show(open_);
  gtk_widget_show(show_);
}

void DownloadLine::open_file() {
  GError* raw_error = nullptr;
  const char* uri = webkit_download_get_destination(download_.get());
  if (!gtk_show_uri_on_window(owner_.window(), uri, GDK_CURRENT_TIME, &raw_error)) {
    GErrorPtr error(raw_error);
    tell(fill(tr("Cannot open: {reason}"), {{"reason", error->message}}));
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
  GError* raw_error = nullptr;
  if (!uri || !gtk_show_uri_on_window(owner_.window(), uri.get(), GDK_CURRENT_TIME, &raw_error)) {
    GErrorPtr error(raw_error);
    tell(fill(tr("Cannot show the folder: {reason}"), {{"reason", error ? error->message : folder.get()}}));
  }
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
  WebKitWebView* view = webkit_download_get_web_view(download);
  if (view == nullptr) return;
  if (auto* list = static_cast<DownloadList*>(g_object_get_data(G_OBJECT(view), downloads_key))) {
    list->add(download);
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
  attach(view, downloads_key, std::make_unique<DownloadList>(bars));
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
}

}  // namespace shell::gtk
