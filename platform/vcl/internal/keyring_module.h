#pragma once
// The keyring module's file and entry points, shared by the module (keyring_module.cpp) and the
// program side that loads it (keyring.cpp). Both sides are built together, so the entry points
// pass the program's own types.
#include <string>

#include "platform/vcl/keyring.h"

inline constexpr const char* kKeyringModuleFile = "kestrov-keyring.so";
// extern "C" void kestrov_keyring_read(const std::string* service, const std::string* key,
//                                      KeyringAnswer* answer)
inline constexpr const char* kKeyringReadEntry = "kestrov_keyring_read";
// extern "C" void kestrov_keyring_store(const std::string* service, const std::string* key,
//                                       const std::string* secret, KeyringAnswer* answer)
inline constexpr const char* kKeyringStoreEntry = "kestrov_keyring_store";

using KeyringReadEntry = void (*)(const std::string*, const std::string*, KeyringAnswer*);
using KeyringStoreEntry = void (*)(const std::string*, const std::string*, const std::string*, KeyringAnswer*);
