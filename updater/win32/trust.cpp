/*
 * Checks an update with Windows cryptography: it hashes bytes or an open file, verifies the
 * manifest's signature over its SHA-256, verifies an installer's Authenticode signature and draws
 * random ids. Both hash functions feed a Hasher, and the manifest check starts from sha256_of.
 * Failures come back as text with the system's code where there is one. authenticode_signer
 * answers who signed but does not judge the name, which is left to its caller.
 */
#include "trust.hpp"

#include <bcrypt.h>
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <cstring>
#include <vector>

#include "handles.hpp"
#include "text.hpp"

namespace corvel::update::win32 {

namespace {

inline void close_algorithm(BCRYPT_ALG_HANDLE algorithm) {
  BCryptCloseAlgorithmProvider(algorithm, 0);
}
using UniqueAlgorithm = Unique<void, close_algorithm>;
using UniqueHash = Unique<void, BCryptDestroyHash>;
using UniqueBcryptKey = Unique<void, BCryptDestroyKey>;

// Success and informational codes are zero or positive; warnings and errors have the top bit set
// and so are negative.
bool succeeded(NTSTATUS status) { return status >= 0; }

// A running SHA-256.
class Hasher {
 public:
  // A constructor cannot return a failure, so the first bad status stays in status_: add() then
  // does nothing and finish() reports it. Callers need to test just once, at the end.
  Hasher() {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    status_ = BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
    if (!succeeded(status_)) return;
    algorithm_ = UniqueAlgorithm(algorithm);
    BCRYPT_HASH_HANDLE hash = nullptr;
    status_ = BCryptCreateHash(algorithm_.get(), &hash, nullptr, 0, nullptr, 0, 0);
    if (succeeded(status_)) hash_ = UniqueHash(hash);
  }
  void add(const void* bytes, std::size_t size) {
    if (!succeeded(status_)) return;
    status_ = BCryptHashData(hash_.get(), static_cast<PUCHAR>(const_cast<void*>(bytes)),
                             static_cast<ULONG>(size), 0);
  }
  // Call this once, after the last add(): the hash is created without the reusable flag, so it
  // cannot be used again once finished.
  Checked<Sha256> finish() {
    Sha256 digest{};
    if (succeeded(status_)) status_ = BCryptFinishHash(hash_.get(), digest.data(), 32, 0);
    if (!succeeded(status_)) {
      return Checked<Sha256>::failure("SHA-256 failed (" +
                                      code_text(static_cast<unsigned long>(status_)) + ")");
    }
    return digest;
  }

 private:
  // The order of the members below matters: they are destroyed in reverse, so the hash goes before
  // the algorithm it was made from.
  NTSTATUS status_ = 0;
  UniqueAlgorithm algorithm_;
  UniqueHash hash_;
};

}  // namespace

Checked<Sha256> sha256_of(std::string_view bytes) {
  Hasher hasher;
  hasher.add(bytes.data(), bytes.size());
  return hasher.finish();
}

Checked<Sha256> sha256_of_file(HANDLE file) {
  // The handle's position may be anywhere after earlier reads or writes, and without this seek the
  // hash would cover only what follows it. Afterwards the position is left at the end of the file.
  LARGE_INTEGER start{};
  if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) {
    return Checked<Sha256>::failure("reading the download failed (error " +
                                    std::to_string(GetLastError()) + ")");
  }
  Hasher hasher;
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &read, nullptr)) {
      return Checked<Sha256>::failure("reading the download failed (error " +
                                      std::to_string(GetLastError()) + ")");
    }
    if (read == 0) break;
    hasher.add(buffer.data(), read);
  }
  return hasher.finish();
}

std::string verify_manifest_signature(std::string_view body,
                                      const std::array<std::uint8_t, 64>& signature,
                                      const std::array<std::uint8_t, 64>& key) {
  auto hashed = sha256_of(body);
  if (!hashed) return hashed.error();
  Sha256 digest = *hashed;
  BCRYPT_ALG_HANDLE raw_algorithm = nullptr;
  NTSTATUS status =
      BCryptOpenAlgorithmProvider(&raw_algorithm, BCRYPT_ECDSA_P256_ALGORITHM, nullptr, 0);
  if (!succeeded(status))
    return "ECDSA is not available (" + code_text(static_cast<unsigned long>(status)) + ")";
  UniqueAlgorithm algorithm(raw_algorithm);
  // BCRYPT_ECCPUBLIC_BLOB: the header, then X and Y.
  std::vector<std::uint8_t> blob(sizeof(BCRYPT_ECCKEY_BLOB) + key.size());
  BCRYPT_ECCKEY_BLOB header{BCRYPT_ECDSA_PUBLIC_P256_MAGIC, 32};
  std::memcpy(blob.data(), &header, sizeof header);
  std::memcpy(blob.data() + sizeof header, key.data(), key.size());
  BCRYPT_KEY_HANDLE raw_key = nullptr;
  status = BCryptImportKeyPair(algorithm.get(), nullptr, BCRYPT_ECCPUBLIC_BLOB, &raw_key,
                               blob.data(), static_cast<ULONG>(blob.size()), 0);
  if (!succeeded(status)) {
    return "the manifest key is not a P-256 public key (" +
           code_text(static_cast<unsigned long>(status)) + ")";
  }
  UniqueBcryptKey public_key(raw_key);
  // BCryptVerifySignature takes a non-const pointer, so it is given a copy of the const signature.
  std::array<std::uint8_t, 64> signature_bytes = signature;
  status = BCryptVerifySignature(public_key.get(), nullptr, digest.data(),
                                 static_cast<ULONG>(digest.size()), signature_bytes.data(),
                                 static_cast<ULONG>(signature_bytes.size()), 0);
  if (!succeeded(status)) {
    return "the manifest's signature does not verify (" +
           code_text(static_cast<unsigned long>(status)) + ")";
  }
  return {};
}

Checked<std::string> authenticode_signer(const std::wstring& path, HANDLE file) {
  using Result = Checked<std::string>;
  WINTRUST_FILE_INFO file_info{};
  file_info.cbStruct = sizeof file_info;
  file_info.pcwszFilePath = path.c_str();
  // With the handle given, WinTrust reads the file that is already open instead of opening the
  // path itself.
  file_info.hFile = file;
  WINTRUST_DATA data{};
  data.cbStruct = sizeof data;
  data.dwUIChoice = WTD_UI_NONE;
  data.fdwRevocationChecks = WTD_REVOKE_WHOLECHAIN;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &file_info;
  // VERIFY leaves its state in hWVTStateData, which the signer lookup reads and the later CLOSE
  // call frees.
  data.dwStateAction = WTD_STATEACTION_VERIFY;
  data.dwProvFlags = WTD_REVOCATION_CHECK_CHAIN;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  const LONG verdict = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);

  std::string signer;
  if (verdict == 0) {
    CRYPT_PROVIDER_DATA* provider = WTHelperProvDataFromStateData(data.hWVTStateData);
    // Index 0 is the primary signer, and certificate 0 of its chain is the signer's own, not an
    // issuer's. A null at either step leaves the name empty, which is answered as a failure below.
    CRYPT_PROVIDER_SGNR* signer_data =
        provider ? WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0) : nullptr;
    CRYPT_PROVIDER_CERT* certificate =
        signer_data ? WTHelperGetProvCertFromChain(signer_data, 0) : nullptr;
    if (certificate != nullptr && certificate->pCert != nullptr) {
      wchar_t name[512] = {};
      CertGetNameStringW(certificate->pCert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name, 512);
      signer = narrow(name);
    }
  }
  // This runs after a failed verdict too, since the state has to be released either way. It must
  // follow the copy of the name, because the certificate belongs to that state.
  data.dwStateAction = WTD_STATEACTION_CLOSE;
  WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);

  if (verdict != 0) {
    return Result::failure("the installer's Authenticode signature does not verify (" +
                           code_text(static_cast<unsigned long>(verdict)) + ")");
  }
  if (signer.empty()) return Result::failure("the installer's signer has no name");
  return signer;
}

Checked<std::array<std::uint8_t, 16>> random_id() {
  std::array<std::uint8_t, 16> id{};
  // The null algorithm handle is allowed because the flag selects the system's preferred
  // generator.
  const NTSTATUS status = BCryptGenRandom(nullptr, id.data(), static_cast<ULONG>(id.size()),
                                          BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  if (!succeeded(status)) {
    return Checked<std::array<std::uint8_t, 16>>::failure(
        "no random id (" + code_text(static_cast<unsigned long>(status)) + ")");
  }
  return id;
}

}  // namespace corvel::update::win32
