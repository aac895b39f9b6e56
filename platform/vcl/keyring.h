#pragma once
// Secrets in the desktop's keyring (the Secret Service of GNOME or KDE, KWallet), through
// QtKeychain; never in a file of ours. Where no keyring answers, the call says why and nothing is
// stored anywhere else. UI thread only: each call waits for the keyring's answer in a local event
// loop (the window keeps painting), at most KeyringWait.
#include <chrono>
#include <functional>
#include <string>

inline constexpr std::chrono::seconds KeyringWait{10};

struct KeyringAnswer {
    bool ok = false;
    bool found = false;  // reading: the keyring answered and holds the secret
    std::string secret;
    std::string error;   // when not ok: the keyring's words
};

KeyringAnswer ReadKeyringSecret(const std::string& service, const std::string& key);
// An empty secret deletes the entry.
KeyringAnswer StoreKeyringSecret(const std::string& service, const std::string& key, const std::string& secret);

// Tests put a keyring of their own here (the desktop's when empty).
struct KeyringStandIn {
    std::function<KeyringAnswer(const std::string& service, const std::string& key)> read;
    std::function<KeyringAnswer(const std::string& service, const std::string& key, const std::string& secret)> store;
};
void SetKeyringStandIn(KeyringStandIn standIn);
