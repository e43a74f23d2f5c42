// corvel-update.exe: started at logon and after the installer, it checks at most once a day
// whether the update server offers a newer Corvel for this per-user install, and installs it
// silently when every check passes and no copy of the program runs. Then it exits. Every refusal
// is one line of its log (corvel-update.log beside the install); it shows nothing.
#include <windows.h>

#include <algorithm>
#include <string>

#include "fetch.hpp"
#include "handles.hpp"
#include "hooks.hpp"
#include "manifest.hpp"
#include "offer.hpp"
#include "origin.hpp"
#include "product.hpp"
#include "state.hpp"
#include "system.hpp"
#include "text.hpp"
#include "trust.hpp"

namespace corvel::update::win32 {

namespace {

constexpr std::string_view channel = "stable";
constexpr const wchar_t* program_name = L"corvel.exe";
constexpr const wchar_t* policy_key =
    L"Software\\Policies\\" CORVEL_PUBLISHER L"\\" CORVEL_PRODUCT_NAME;
constexpr const wchar_t* policy_value = L"DisableUpdates";

class Updater {
 public:
  explicit Updater(InstallPaths paths) : paths_(std::move(paths)) {}

  void run() {
    if (auto policy = policy_turned_off(policy_key, policy_value)) {
      return log("off: updates are turned off by policy (" + *policy + ")");
    }
    if (!is_per_user_install(paths_.folder)) {
      return log(
          "off: " + narrow(paths_.folder) +
          " is not a per-user install; a per-machine install is updated by its administrators");
    }
    DeleteFileW((self_path() + L".old").c_str());  // left by the last update

    const std::int64_t now = now_seconds();
    if (!load_state()) return;
    if (!check_due(state_, now)) {
      return log("skipped: the last check was less than a day ago, at " +
                 format_utc_time(state_.last_check));
    }
    auto installed = program_version(paths_.program);
    if (!installed) return log("failed: " + installed.error());
    Installation installation;
    installation.product = product::identifier;
    installation.channel = channel;
    installation.manifest_url = product::windows_update_url;
    installation.installed = *installed;
    installation.highest_seen = std::max(state_.highest_seen, *installed);
    installation.now = now;
    installation.rollout_slot = rollout_slot(state_.install_id);

    auto document = fetch_text(product::windows_update_url, max_manifest_size);
    if (!document) return log("failed: fetching the manifest: " + document.error());
    // A manifest came: the next check is due in a day, unless the program ran (below).
    state_.last_check = now;
    state_.highest_seen = installation.highest_seen;

    auto manifest = verified_manifest(*document);
    if (!manifest) return refuse(manifest.error());
    state_.highest_seen = highest_seen_after(*manifest, installation);
    if (auto why = refusal_of(*manifest, installation)) return refuse(*why);
    install(*manifest);
  }

 private:
  bool load_state() {
    auto text = read_small_file(paths_.state, 4096);
    if (!text) {
      log("failed: " + text.error());
      return false;
    }
    if (*text) {
      auto state = read_state(**text);
      if (state) {
        state_ = *state;
        return true;
      }
      log("note: a new state file, the old one was damaged: " + state.error());
    }
    auto id = random_id();
    if (!id) {
      log("failed: " + id.error());
      return false;
    }
    state_.install_id = *id;
    return save_state();
  }

  bool save_state() {
    const std::string error = replace_file(paths_.state, write_state(state_));
    if (!error.empty()) log("failed: " + error);
    return error.empty();
  }

  Checked<Manifest> verified_manifest(const std::string& document) {
    auto split = split_signed_document(document);
    if (!split) return Checked<Manifest>::failure(split.error());
    const std::string bad =
        verify_manifest_signature(split->body, split->signature, hooks::manifest_key());
    if (!bad.empty()) return Checked<Manifest>::failure(bad);
    return read_manifest(split->body);
  }

  void install(const Manifest& manifest) {
    if (const std::string error = make_private_folder(paths_.downloads); !error.empty()) {
      return refuse(error);
    }
    // A temporary name while it comes in and while it is checked.
    auto id = random_id();
    if (!id) return refuse(id.error());
    const std::wstring download =
        paths_.downloads + L"\\setup-" + widen(to_hex(id->data(), 8)) + L".tmp";
    const std::string problem = fetch_and_check(manifest, download);
    DeleteFileW(download.c_str());
    if (!problem.empty()) refuse(problem);
  }

  // Downloads, checks and runs the installer; answers what stopped it.
  std::string fetch_and_check(const Manifest& manifest, const std::wstring& download) {
    {
      UniqueHandle file = own_file(CreateFileW(download.c_str(), GENERIC_WRITE, 0, nullptr,
                                               CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
      if (!file)
        return "the download cannot be written (error " + std::to_string(GetLastError()) + ")";
      auto size = fetch_to_file(manifest.installer_url, file.get(), manifest.installer_size);
      if (!size) {
        if (size.error().starts_with("more than")) {
          return "the download is larger than the manifest's " +
                 std::to_string(manifest.installer_size) + " bytes";
        }
        return "fetching the installer: " + size.error();
      }
      if (*size != manifest.installer_size) {
        return "the download is " + std::to_string(*size) + " bytes, not the manifest's " +
               std::to_string(manifest.installer_size);
      }
    }
    // Held open without write sharing from the hash until the installer has ended.
    UniqueHandle file =
        own_file(CreateFileW(download.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return "the download cannot be read (error " + std::to_string(GetLastError()) + ")";
    auto hash = sha256_of_file(file.get());
    if (!hash) return hash.error();
    if (*hash != manifest.installer_sha256) {
      return "the download's SHA-256 " + to_hex(hash->data(), hash->size()) +
             " is not the manifest's";
    }
    auto signer = authenticode_signer(download, file.get());
    if (!signer) return signer.error();
    if (*signer != manifest.installer_signer) {
      return "the installer is signed by \"" + *signer + "\", not by \"" +
             manifest.installer_signer + "\" as the manifest says";
    }
    if (program_running(paths_.program)) {
      // Tried again at the next start, not in a day.
      state_.last_check = 0;
      return "a copy of the program is running; version " + to_string(manifest.version) +
             " is installed at the next check";
    }
    return run(manifest, download);
  }

  std::string run(const Manifest& manifest, const std::wstring& download) {
    auto before = program_version(paths_.program);
    // Saved first: the installer starts the new updater, which then finds this check done.
    if (!save_state()) return "the state file cannot be written";
    // The installer replaces this updater too: a running program's file can be renamed, not
    // overwritten, so it steps aside and comes back if the installer did not put a new one.
    const std::wstring self = self_path();
    const std::wstring aside = self + L".old";
    const bool moved = MoveFileExW(self.c_str(), aside.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
    auto code = run_installer(download, paths_.folder);
    if (moved && GetFileAttributesW(self.c_str()) == INVALID_FILE_ATTRIBUTES) {
      MoveFileExW(aside.c_str(), self.c_str(), 0);
    }
    if (!code) return code.error();
    if (*code != 0) return "the installer ended with code " + std::to_string(*code);
    auto after = program_version(paths_.program);
    if (!after) return "after the installer: " + after.error();
    if (*after != manifest.version) {
      return "the installer left version " + to_string(*after) + ", not " +
             to_string(manifest.version);
    }
    save_state();
    log("installed: version " + to_string(*after) + " (was " +
        (before ? to_string(*before) : std::string("unknown")) + ")");
    done_ = true;
    return {};
  }

  void refuse(const std::string& why) {
    if (done_) return;
    save_state();
    log("refused: " + why);
  }

  std::wstring self_path() const { return paths_.folder + L"\\corvel-update.exe"; }
  void log(const std::string& line) { append_log_line(paths_.log, line); }

  InstallPaths paths_;
  State state_;
  bool done_ = false;
};

}  // namespace

}  // namespace corvel::update::win32

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  using namespace corvel::update::win32;
  auto paths = install_paths(program_name);
  if (!paths) return 1;
  Updater(std::move(*paths)).run();
  return 0;
}
