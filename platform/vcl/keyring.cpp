#include "platform/vcl/keyring.h"

#include "platform/vcl/internal/keyring_module.h"
#include "platform/vcl/internal/program_module.h"

namespace {

KeyringStandIn& StandIn()
{
    static KeyringStandIn standIn;
    return standIn;
}

// The desktop's keyring, through the keyring module; loaded at the first call, and tried again
// at the next call after a failure (the answer then says why the module did not load).
struct KeyringModule {
    KeyringReadEntry read = nullptr;
    KeyringStoreEntry store = nullptr;
};

bool LoadKeyringModule(KeyringModule& module, KeyringAnswer& answer)
{
    if (module.read && module.store) return true;
    std::string error;
    const std::string folder = ModuleFolder();
    module.read = reinterpret_cast<KeyringReadEntry>(LoadModuleEntry(folder, kKeyringModuleFile, kKeyringReadEntry, &error));
    // The second lookup runs only after the first succeeded, so the error still tells why the
    // first one failed.
    if (module.read) {
        module.store = reinterpret_cast<KeyringStoreEntry>(LoadModuleEntry(folder, kKeyringModuleFile, kKeyringStoreEntry, &error));
    }
    if (module.read && module.store) return true;
    answer.error = "the keyring cannot be reached: " + error;
    return false;
}

KeyringModule& Module()
{
    static KeyringModule module;
    return module;
}

}  // namespace

KeyringAnswer ReadKeyringSecret(const std::string& service, const std::string& key)
{
    if (StandIn().read) return StandIn().read(service, key);
    KeyringAnswer answer;
    if (LoadKeyringModule(Module(), answer)) Module().read(&service, &key, &answer);
    return answer;
}

KeyringAnswer StoreKeyringSecret(const std::string& service, const std::string& key, const std::string& secret)
{
    if (StandIn().store) return StandIn().store(service, key, secret);
    KeyringAnswer answer;
    if (LoadKeyringModule(Module(), answer)) Module().store(&service, &key, &secret, &answer);
    return answer;
}

void SetKeyringStandIn(KeyringStandIn standIn) { StandIn() = std::move(standIn); }
