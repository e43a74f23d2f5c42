#include "permissions.hpp"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bars.hpp"
#include "gobject_ptr.hpp"
#include "native_errors.hpp"
#include "permission_answers.hpp"
#include "shell/result.hpp"
#include "translation.hpp"
#include "webkit_handles.hpp"

namespace shell::gtk {
namespace {

// The store hangs on the web context under the first key, the questions on the view under the
// second. Setting up and looking up the store must use the same key.
constexpr char store_key[] = "shell-permissions";
constexpr char prompts_key[] = "shell-permission-prompts";
// These three kinds have names because they are written in asked() and looked up again elsewhere.
// Kind strings are also the keys in permissions.json, so changing one orphans the answers already
// kept under it.
constexpr char notifications_kind[] = "notifications";
constexpr char camera_kind[] = "camera";
constexpr char microphone_kind[] = "microphone";

// The answers kept in the profile: {"origin": {"kind": "allow" | "block"}}.
class PermissionStore {
 public:
  // With no readable file the store starts empty, as in a new profile.
  explicit PermissionStore(std::string path) : path_(std::move(path)) {
    gchar* raw = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(path_.c_str(), &raw, &length, nullptr)) return;
    GCharPtr text(raw);
    // A file that cannot be read as answers counts as none: the user is asked again.
    answers_ = read_permission_answers(std::string_view(text.get(), length));
  }

  // An empty result means the user was never asked, which callers must keep apart from false, a
  // kept block.
  std::optional<bool> answer(const std::string& origin, const std::string& kind) const {
    auto site = answers_.find(origin);
    if (site == answers_.end()) return std::nullopt;
    auto found = site->second.find(kind);
    if (found == site->second.end()) return std::nullopt;
    return found->second;
  }

  // The origins with a kept answer for `kind` that is `allowed`.
  std::vector<std::string> origins(const std::string& kind, bool allowed) const {
    std::vector<std::string> found;
    for (const auto& [origin, kinds] : answers_) {
      if (auto answer = kinds.find(kind); answer != kinds.end() && answer->second == allowed) {
        found.push_back(origin);
      }
    }
    return found;
  }

  Status remember(const std::string& origin, const std::vector<std::string>& kinds, bool allowed) {
    for (const std::string& kind : kinds) answers_[origin][kind] = allowed;
    const std::string text = write_permission_answers(answers_);
    GError* raw_error = nullptr;
    // Written to a temporary file beside it and renamed over it: a crash leaves the old answers
    // or the new ones, never half of them.
    if (!g_file_set_contents_full(path_.c_str(), text.data(), static_cast<gssize>(text.size()),
                                  G_FILE_SET_CONTENTS_CONSISTENT, 0600, &raw_error)) {
      GErrorPtr error(raw_error);
      return from_gerror(error.get(), "cannot keep the answer in " + path_);
    }
    return Status::ok();
  }

 private:
  std::string path_;
  PermissionAnswers answers_;
};

// Views of one context share one store, so an answer given in one view counts at once in the
// others. The result can be null, and the callers check for it.
PermissionStore* store_of(WebKitWebView* view) {
  return attached<PermissionStore>(webkit_web_view_get_context(view), store_key);
}

std::string origin_of(const char* uri) {
  if (uri == nullptr) return {};
  const SecurityOriginPtr origin(webkit_security_origin_new_for_uri(uri));
  if (!origin) return {};
  GCharPtr text(webkit_security_origin_to_string(origin.get()));
  // Pages without a web origin (the shell's own, about:blank) are given nothing.
  const std::string shown = text ? text.get() : "";
  return shown.starts_with("https://") || shown.starts_with("http://") ? shown : std::string();
}

// What a request asks, in the words of the bar.
struct Asked {
  std::string origin;
  // The order matters, because Prompt::asks() compares the lists element by element; asked() puts
  // camera before microphone.
  std::vector<std::string> kinds;
  // Completes the sentence "<origin> wants to ...", so it starts with a verb and has no full stop.
  std::string what;
};

std::optional<Asked> asked(WebKitWebView* view, WebKitPermissionRequest* request) {
  std::string origin = origin_of(webkit_web_view_get_uri(view));
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) {
    return Asked{origin, {notifications_kind}, tr("show notifications")};
  }
  if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) {
    return Asked{origin, {"geolocation"}, tr("know your location")};
  }
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    if (webkit_user_media_permission_is_for_display_device(media)) {
      return Asked{origin, {"screen"}, tr("share your screen")};
    }
    const bool video = webkit_user_media_permission_is_for_video_device(media);
    const bool audio = webkit_user_media_permission_is_for_audio_device(media);
    if (video && audio) {
      return Asked{origin, {camera_kind, microphone_kind}, tr("use your camera and microphone")};
    }
    if (video) return Asked{origin, {camera_kind}, tr("use your camera")};
    if (audio) return Asked{origin, {microphone_kind}, tr("use your microphone")};
    return std::nullopt;
  }
  if (WEBKIT_IS_POINTER_LOCK_PERMISSION_REQUEST(request)) {
    return Asked{origin, {"pointer-lock"}, tr("hide and lock your pointer")};
  }
  if (WEBKIT_IS_MEDIA_KEY_SYSTEM_PERMISSION_REQUEST(request)) {
    return Asked{origin, {"protected-media"}, tr("play protected media")};
  }
  if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) {
    return Asked{origin, {"clipboard"}, tr("read your clipboard")};
  }
  if (WEBKIT_IS_WEBSITE_DATA_ACCESS_PERMISSION_REQUEST(request)) {
    // Asked by an embedded site for its own data inside the page's site: named by its domain.
    auto* data = WEBKIT_WEBSITE_DATA_ACCESS_PERMISSION_REQUEST(request);
    const char* requesting =
        webkit_website_data_access_permission_request_get_requesting_domain(data);
    const char* current = webkit_website_data_access_permission_request_get_current_domain(data);
    if (requesting == nullptr || current == nullptr) return std::nullopt;
    return Asked{requesting,
                 {std::string("website-data ") + current},
                 fill(tr("use its cookies and data while you visit {site}"), {{"site", current}})};
  }
  // Installing media plugins and anything newer is not the window's to offer.
  return std::nullopt;
}

// Kept answers decide a request when every kind it asks is allowed, or one is blocked.
std::optional<bool> kept_answer(const PermissionStore& store, const Asked& asked) {
  // Starting from true would allow a request with no kinds, so each Asked must name at least one.
  // Example: camera allowed and microphone unanswered gives no decision and the user is asked;
  // camera unanswered and microphone blocked gives false.
  bool all_allowed = true;
  for (const std::string& kind : asked.kinds) {
    std::optional<bool> answer = store.answer(asked.origin, kind);
    if (answer && !*answer) return false;
    all_allowed = all_allowed && answer.value_or(false);
  }
  if (all_allowed) return true;
  return std::nullopt;
}

// Declared early because each class needs the other: Prompts owns the Prompt objects, and a Prompt
// reports its answer back to its owner. The Prompt members that call the owner are therefore
// defined after Prompts.
class Prompts;

// One question in the bars: a site and what it asks, with the requests waiting for the answer;
// or, for a site whose request a kept Block answered, the offer to allow it from now on.
class Prompt {
 public:
  enum class Kind { question, blocked };
  Prompt(Prompts& owner, GtkBox* bars, Asked asked, Kind kind);
  ~Prompt();
  Prompt(const Prompt&) = delete;
  Prompt& operator=(const Prompt&) = delete;

  // The wording is not compared, since it follows from the kinds. A question for the camera alone
  // and one for camera and microphone differ and get separate bars.
  bool asks(const Asked& other) const {
    return asked_.origin == other.origin && asked_.kinds == other.kinds;
  }
  // The reference keeps the request alive after the signal handler has returned, so it can be
  // decided whenever the user answers.
  void add(WebKitPermissionRequest* request) {
    requests_.push_back(GObjectPtr<WebKitPermissionRequest>::share(request));
  }
  // Answers every waiting request; `keep` also keeps the answer for the site.
  void answer(bool allowed, bool keep);

 private:
  // GTK's predefined response ids are negative, so 1 and 2 cannot be mistaken for the close
  // button's response.
  enum Response { allow_response = 1, block_response };
  static void on_response(GtkInfoBar*, gint response, gpointer data);

  Prompts& owner_;
  Asked asked_;
  GObjectPtr<GtkWidget> bar_;
  std::vector<GObjectPtr<WebKitPermissionRequest>> requests_;
};

// The questions of one view.
class Prompts {
 public:
  Prompts(WebKitWebView* view, GtkBox* bars)
      : view_(view), bars_(GObjectPtr<GtkBox>::share(bars)) {}

  gboolean request(WebKitPermissionRequest* request) {
    PermissionStore* store = store_of(view_);
    std::optional<Asked> what = asked(view_, request);
    if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)) {
      // The names of the cameras and microphones: for a site that may use one of them.
      const std::string origin = origin_of(webkit_web_view_get_uri(view_));
      const bool may = store && !origin.empty() &&
                       (store->answer(origin, camera_kind).value_or(false) ||
                        store->answer(origin, microphone_kind).value_or(false));
      may ? webkit_permission_request_allow(request) : webkit_permission_request_deny(request);
      return TRUE;
    }
    if (!what || what->origin.empty() || store == nullptr) {
      webkit_permission_request_deny(request);
      return TRUE;
    }
    if (std::optional<bool> kept = kept_answer(*store, *what)) {
      *kept ? webkit_permission_request_allow(request) : webkit_permission_request_deny(request);
      // Once per document the user is told, and may allow the site from then on.
      if (!*kept && told_.insert({what->origin, what->kinds}).second) {
        prompts_.push_back(
            std::make_unique<Prompt>(*this, bars_.get(), std::move(*what), Prompt::Kind::blocked));
      }
      return TRUE;
    }
    auto open = std::find_if(prompts_.begin(), prompts_.end(),
                             [&](const auto& prompt) { return prompt->asks(*what); });
    if (open == prompts_.end()) {
      prompts_.push_back(
          std::make_unique<Prompt>(*this, bars_.get(), std::move(*what), Prompt::Kind::question));
      open = std::prev(prompts_.end());
    }
    (*open)->add(request);
    return TRUE;
  }

  Status remember(const Asked& asked, bool allowed) {
    PermissionStore* store = store_of(view_);
    if (store == nullptr) return errors::platform("no profile keeps the answer");
    return store->remember(asked.origin, asked.kinds, allowed);
  }

  void remove(const Prompt* prompt) {
    auto found = std::find_if(prompts_.begin(), prompts_.end(),
                              [&](const auto& owned) { return owned.get() == prompt; });
    // Nothing is left to do when the prompt is no longer in the list.
    if (found == prompts_.end()) return;
    // Not at once: the prompt's own signal handler is running.
    auto* held = new std::unique_ptr<Prompt>(std::move(*found));
    // Takes out only the emptied slot; the prompt itself now belongs to `held`. It leaves the list
    // at once, so a new request of the same kind cannot join an answered question.
    prompts_.erase(found);
    // The idle callback does nothing but end the source; the deletion is in the destroy notify,
    // which GLib also runs if the source is removed before its turn. ~Prompt() does not use its
    // owner, so it may run after Prompts is gone.
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, held,
        [](gpointer data) { delete static_cast<std::unique_ptr<Prompt>*>(data); });
  }

  // A new document: the questions of the one before go unanswered (denied).
  void document_changed() {
    for (auto& prompt : prompts_) prompt->answer(false, false);
    prompts_.clear();
    told_.clear();
  }

 private:
  WebKitWebView* view_;  // owns this object
  GObjectPtr<GtkBox> bars_;
  std::vector<std::unique_ptr<Prompt>> prompts_;
  // The sites and kinds told in this document that they are blocked.
  std::set<std::pair<std::string, std::vector<std::string>>> told_;
};

Prompt::Prompt(Prompts& owner, GtkBox* bars, Asked asked, Kind kind)
    : owner_(owner), asked_(std::move(asked)) {
  GtkWidget* bar = gtk_info_bar_new();
  bar_ = GObjectPtr<GtkWidget>::share(bar);
  const bool question = kind == Kind::question;
  gtk_info_bar_set_message_type(GTK_INFO_BAR(bar),
                                question ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO);
  const std::string text =
      fill(question ? tr("{site} wants to {what}.") : tr("{site} is not allowed to {what}."),
           {{"site", asked_.origin}, {"what", asked_.what}});
  GtkWidget* label = gtk_label_new(text.c_str());
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar))), label);
  gtk_info_bar_add_button(GTK_INFO_BAR(bar), tr("Allow"), allow_response);
  if (question) gtk_info_bar_add_button(GTK_INFO_BAR(bar), tr("Block"), block_response);
  gtk_info_bar_set_show_close_button(GTK_INFO_BAR(bar), TRUE);
  g_signal_connect(bar, "response", G_CALLBACK(on_response), this);
  gtk_widget_show_all(bar);
  prepare_bar(bar);
  gtk_box_pack_start(bars, bar, FALSE, FALSE, 0);
}

Prompt::~Prompt() {
  // Disconnected first, so that destroying the bar cannot call on_response with a half-destroyed
  // prompt.
  g_signal_handlers_disconnect_by_data(bar_.get(), this);
  gtk_widget_destroy(bar_.get());
  // Whatever is still waiting is denied: nothing is granted without an answer.
  for (auto& request : requests_) webkit_permission_request_deny(request.get());
}

void Prompt::answer(bool allowed, bool keep) {
  if (keep) {
    if (Status kept = owner_.remember(asked_, allowed); !kept) {
      // The answer holds for this run; the next one asks again.
      g_printerr("%s\n", kept.error_text().c_str());
    }
  }
  // Runs whether or not the answer could be kept: a failed write must not leave the page waiting.
  for (auto& request : requests_) {
    allowed ? webkit_permission_request_allow(request.get())
            : webkit_permission_request_deny(request.get());
  }
  // Emptied so that the destructor does not deny requests that are already decided. The bar is
  // hidden here because its destruction may wait for the idle callback.
  requests_.clear();
  gtk_widget_hide(bar_.get());
}

void Prompt::on_response(GtkInfoBar*, gint response, gpointer data) {
  auto* self = static_cast<Prompt*>(data);
  if (response == allow_response || response == block_response) {
    self->answer(response == allow_response, true);
  } else {
    self->answer(false, false);  // closed: denied this time
  }
  // Needs to stay last: it gives the prompt up for deletion, and `self` is only good until the
  // main loop is idle.
  self->owner_.remove(self);
}

gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer data) {
  return static_cast<Prompts*>(data)->request(request);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  // Committed is the point where the new document replaces the old one. A load that has merely
  // started may still fail, and the page shown then keeps its questions.
  if (event == WEBKIT_LOAD_COMMITTED) static_cast<Prompts*>(data)->document_changed();
}

// navigator.permissions.query() tells the kept answer; WebKit's own answer otherwise.
gboolean on_query_permission_state(WebKitWebView* view, WebKitPermissionStateQuery* query,
                                   gpointer) {
  PermissionStore* store = store_of(view);
  const char* name = webkit_permission_state_query_get_name(query);
  WebKitSecurityOrigin* origin = webkit_permission_state_query_get_security_origin(query);
  if (store == nullptr || name == nullptr || origin == nullptr) return FALSE;
  GCharPtr site(webkit_security_origin_to_string(origin));
  if (!site) return FALSE;
  // The queried name is used as the kind unchanged, so only kinds spelled as the Permissions API
  // spells them, such as "geolocation", can be found.
  std::optional<bool> answer = store->answer(site.get(), name);
  if (!answer) return FALSE;
  webkit_permission_state_query_finish(
      query, *answer ? WEBKIT_PERMISSION_STATE_GRANTED : WEBKIT_PERMISSION_STATE_DENIED);
  return TRUE;
}

// Prepending reverses the order, which has no meaning here. The caller owns the list and each
// origin in it; an origin that WebKit cannot make is left out.
GList* security_origins(const std::vector<std::string>& origins) {
  GList* list = nullptr;
  for (const std::string& origin : origins) {
    if (WebKitSecurityOrigin* made = webkit_security_origin_new_for_uri(origin.c_str())) {
      list = g_list_prepend(list, made);
    }
  }
  return list;
}

// Only the allowed sites: WebKit would answer a blocked site's requests itself, and the user
// would never be offered to allow it (the request comes here and the kept answer denies it).
void on_initialize_notification_permissions(WebKitWebContext* context, gpointer data) {
  const auto* store = static_cast<const PermissionStore*>(data);
  GList* allowed = security_origins(store->origins(notifications_kind, true));
  webkit_web_context_initialize_notification_permissions(context, allowed, nullptr);
  g_list_free_full(allowed, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
}

}  // namespace

void keep_permissions(WebKitWebContext* context, const std::string& profile_folder) {
  GCharPtr path(g_build_filename(profile_folder.c_str(), "permissions.json", nullptr));
  // The context takes over the store, and the raw pointer serves as the signal's data, so it must
  // not be freed here.
  PermissionStore* store =
      attach(context, store_key, std::make_unique<PermissionStore>(path.get()));
  g_signal_connect(context, "initialize-notification-permissions",
                   G_CALLBACK(on_initialize_notification_permissions), store);
}

void ask_permissions(WebKitWebView* view, GtkBox* bars) {
  Prompts* prompts = attach(view, prompts_key, std::make_unique<Prompts>(view, bars));
  g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), prompts);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), prompts);
  // No data is passed, because this handler needs only the store, which it finds through the view.
  g_signal_connect(view, "query-permission-state", G_CALLBACK(on_query_permission_state), nullptr);
}

}  // namespace shell::gtk
