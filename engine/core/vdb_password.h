// A table password: the password text, its MD5 digest and a cipher context
// keyed with that digest, ready for the engine's encryption hooks.
#pragma once

#include "engine/core/vdb_md5.h"
#include "engine/core/vdb_types.h"

namespace vdb::core {

class TVDBSessionManager;

class TVDBPassword : public TVDBBaseObject {
 public:
  explicit TVDBPassword(TVDBSessionManager* Owner);
  // Frees the cipher context when this object owns it (FDataSize > 0).
  ~TVDBPassword() override;

  // FPassword := Password; FDigest := MD5 of its bytes; a new cipher context
  // keyed with the 16 digest bytes (engine manager's CryptoInit). A context
  // this object owned before is released first.
  void Initialize(const AnsiString& Password);

  // Decrypts a copy of Value's 16 bytes with this password's context and
  // compares the result with FDigest. A table header stores its password's
  // digest encrypted with that password, so only the right password matches.
  bool CompareDigest(const TMD5Digest& Value) const;

  // Exact, case-sensitive equality with FPassword.
  bool ComparePassword(const AnsiString& Value) const;

  // Takes Value's password, digest and context pointer. The copy uses but
  // never frees that context (FDataSize 0), so Value must outlive it. A
  // context this object owned before is released first.
  void Copy(const TVDBPassword& Value);

  TVDBSessionManager* FSessionManager = nullptr;
  AnsiString FPassword;
  TMD5Digest FDigest;
  void* FData = nullptr;
  Integer FDataSize = 0;

 private:
  void ReleaseData();
};

}  // namespace vdb::core
