#include "bridge.hpp"

#include <algorithm>
#include <exception>
#include <variant>

#include "drag_drop_event.hpp"
#include "judge.hpp"
#include "native_files.hpp"
#include "wire_message.hpp"

namespace shell {

bool origin_is_provable(std::string_view origin, std::string_view url) {
  const Result<Url> own = Url::parse(origin);
  if (!own || own->path() != "/" || own->has_query() || own->has_fragment()) return false;
  // A bare origin has no path at all, not even "/".
  if (origin.ends_with('/')) return false;
  const Result<Url> document = Url::parse(url);
  return document && own->same_origin(*document);
}

BridgeSetup bridge_setup(const Context& context, std::string_view key, CommandBackend* backend,
                         WindowDirectory* windows) {
  const AppConfig& config = context.config;
  BridgeSetup setup;
  setup.key = std::string(key);
  setup.web_app_url = config.web_app_url;
  setup.table = context.commands;
  setup.backend = backend;
  setup.windows = windows;
  setup.app.name = config.product_name.value_or(context.package.name);
  setup.app.version = config.version.value_or(std::to_string(context.package.version.major) + "." +
                                              std::to_string(context.package.version.minor) + "." +
                                              std::to_string(context.package.version.patch));
  setup.app.identifier = config.identifier;
  setup.app.bundle_type = config.packaging.bundle_type;
  setup.working_directory = files::current_folder();
  return setup;
}

Bridge::Bridge(BridgeSetup setup)
    : key_(std::move(setup.key)),
      web_app_url_(std::move(setup.web_app_url)),
      table_(setup.table),
      objects_(resources_, setup.backend != nullptr ? *setup.backend : no_backend_,
               setup.windows != nullptr ? *setup.windows : no_windows_) {
  std::string identifier = setup.app.identifier;
  groups_.add(make_app_group(std::move(setup.app)));
  auto events = std::make_unique<EventGroup>(objects_.windows());
  events_ = events.get();
  groups_.add(std::move(events));
  groups_.add(make_path_group(objects_.backend(), std::move(identifier), setup.path_style,
                              std::move(setup.working_directory)));
  groups_.add(make_window_group(objects_.windows(), objects_.backend()));
  groups_.add(make_webview_group(objects_.windows()));
  groups_.add(make_resources_group(resources_));
  groups_.add(make_image_group(objects_));
  groups_.add(make_menu_group(objects_));
  groups_.add(make_tray_group(objects_));
  groups_.add(make_bridge_group());
}

void Bridge::handle(std::string_view window_label, std::string_view webview_label,
                    const PageCall& call, const PageReply& reply) {
  // Decode. What cannot be read cannot show the key: no reply, as for a wrong key.
  Result<BridgeCall> decoded = decode_call(call.message, groups_);
  if (!decoded) return;

  // Judge: the key (the only place it is checked), where the call comes from and what it asks.
  // The engine's word on where the call comes from, where it has one; else the document's own
  // report, which must hold together.
  const std::string_view address = call.source ? *call.source : std::string_view(decoded->url);
  const JudgeConfig config{key_, web_app_url_ ? &*web_app_url_ : nullptr, {}, table_};
  const CallSite site{decoded->key, address, window_label, webview_label, decoded->command};
  const Verdict verdict = judge_call(config, site);
  if (std::holds_alternative<Drop>(verdict)) return;
  note_document(webview_label, decoded->document);
  const auto answer = [&](std::string_view text) {
    reply(encode_reply(decoded->document, decoded->id, text));
  };
  // Every call with the key settles, even one whose arguments could not be read.
  if (decoded->too_deep) return answer(encode_failure(too_deep_text(decoded->command)));
  if (!call.source && decoded->command != channel_fetch_command &&
      !origin_is_provable(decoded->origin, decoded->url)) {
    return answer(encode_failure(not_allowed_text(decoded->command)));
  }
  if (const auto* refused = std::get_if<Refuse>(&verdict)) {
    return answer(encode_failure(refused->text));
  }

  // Dispatch: the group is looked up once, by the registry.
  const auto& proceed = std::get<Proceed>(verdict);
  const Caller caller{window_label, webview_label, decoded->document, address};
  CommandResult result = nlohmann::json();
  try {
    result = groups_.dispatch(
        proceed.name, CommandCall{proceed.name.command, decoded->args, caller, proceed.entries});
  } catch (const std::exception& failure) {
    result = errors::platform("command " + std::string(proceed.name.command) +
                              " failed: " + failure.what());
  }
  if (!result) return answer(encode_failure(result.error_text()));
  std::string text = encode_success_reply(decoded->document, decoded->id, *result);
  // A big call's arguments and answer are of no use once its reply is written: only the reply
  // stays while the transport carries it.
  *result = nullptr;
  decoded->args = nullptr;
  reply(text);
}

void Bridge::note_document(std::string_view webview_label, std::string_view document) {
  auto known = documents_.find(webview_label);
  if (known == documents_.end()) {
    known = documents_.emplace(std::string(webview_label), std::vector<std::string>{}).first;
  }
  std::vector<std::string>& recent = known->second;
  auto found = std::find(recent.begin(), recent.end(), document);
  if (found == recent.begin() && found != recent.end()) return;
  if (found != recent.end()) recent.erase(found);
  recent.insert(recent.begin(), std::string(document));
  // Another document speaks for the webview now: what the others made is of no use to it. (A
  // document restored from the page cache keeps its listeners, not its menus and icons.)
  resources_.close_other_documents(webview_label, document);
  // Older documents are gone for good: what they registered is of no use to anyone.
  while (recent.size() > kept_documents) {
    groups_.document_gone(webview_label, recent.back());
    recent.pop_back();
  }
}

void Bridge::page_leaving(std::string_view webview_label) {
  resources_.close_document(webview_label, {});
}

bool Bridge::page_menu_used(std::string_view item_id) {
  std::optional<ShellEvent> event = objects_.menu_event(item_id);
  if (event) events_->deliver_shell_event(*event);
  return event.has_value();
}

bool Bridge::page_tray_used(const TrayEvent& event) {
  std::optional<ShellEvent> shell_event = objects_.tray_event(event);
  if (shell_event) events_->deliver_shell_event(*shell_event);
  return shell_event.has_value();
}

void Bridge::drag_drop(std::string_view window_label, const DragDropEvent& event) {
  events_->deliver_shell_event(drag_drop_event(window_label, event));
}

void Bridge::webview_gone(std::string_view webview_label) {
  groups_.document_gone(webview_label, {});
  resources_.close_all(webview_label);
  objects_.window_gone(webview_label);
  if (auto known = documents_.find(webview_label); known != documents_.end()) {
    documents_.erase(known);
  }
}

}  // namespace shell
