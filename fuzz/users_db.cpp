// The "users.db" reader: any bytes decode, no byte sequence is lost, and what is encoded
// decodes back to the same users.
#include "FuzzSupport.h"
#include "dDb.UsersFile.h"

using SealwiseFuzz::Require;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  SealwiseFuzz::CreateApplication(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const TUsersFileContent content = UsersFile::Decode(SealwiseFuzz::Bytes(data, size));
  const TUsersFileContent again = UsersFile::Decode(UsersFile::Encode(content));
  Require(again.Users == content.Users, "an encoded user list decodes to the same users");
  return 0;
}
