/*
 * Builds one list of serial devices from two sources: the ports libserialport enumerates and the
 * links in the by-id folder. ListDevices resolves both to a real device path and uses that path as
 * the key of a map, so a port and its stable names meet in one record. Describe words the
 * library's details, with Text guarding against absent strings. StableName then searches a
 * finished list, resolving its argument the same way so that the paths compare equal.
 */
#include "tools/ports/devices.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <libserialport.h>
#include <map>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

// libserialport returns null for a detail it does not have, and building a std::string from null
// is undefined.
std::string Text(const char* text)
{
    return text ? text : "";
}

// libserialport's own description, with the maker and USB ids that tell two adapters apart.
std::string Describe(const sp_port* port)
{
    const std::string name = fs::path(Text(sp_get_port_name(port))).filename().string();
    std::string description = Text(sp_get_port_description(port));
    std::vector<std::string> details;
    switch (sp_get_port_transport(port)) {
    case SP_TRANSPORT_USB: {
        const std::string maker = Text(sp_get_port_usb_manufacturer(port));
        // Many descriptions already contain the maker, which would then appear twice.
        if (!maker.empty() && description.find(maker) == std::string::npos) details.push_back(maker);
        int vid = 0, pid = 0;
        if (sp_get_port_usb_vid_pid(port, &vid, &pid) == SP_OK) {
            char ids[32];
            // Zero-padded to the usual four digits: vid 0x403 and pid 0x6001 give "USB 0403:6001".
            // The masks keep each id to four digits, so the text fits the buffer.
            std::snprintf(ids, sizeof ids, "USB %04x:%04x", vid & 0xffff, pid & 0xffff);
            details.push_back(ids);
        }
        const std::string serial = Text(sp_get_port_usb_serial(port));
        if (!serial.empty()) details.push_back("serial " + serial);
        break;
    }
    case SP_TRANSPORT_BLUETOOTH: {
        const std::string address = Text(sp_get_port_bluetooth_address(port));
        details.push_back(address.empty() ? "Bluetooth" : "Bluetooth " + address);
        break;
    }
    default:
        // A built-in port is described only by its own name.
        if (description.empty() || description == name) description = "built-in serial port";
    }
    std::string joined;
    for (const std::string& detail : details) joined += (joined.empty() ? "" : ", ") + detail;
    if (description.empty()) return joined;
    return joined.empty() ? description : description + " (" + joined + ")";
}

std::string Resolved(const fs::path& path)
{
    // With an error code, a dangling link or a vanished device gives an empty string instead of an
    // exception.
    std::error_code ec;
    const fs::path real = fs::canonical(path, ec);
    return ec ? std::string() : real.string();
}

}  // namespace

std::vector<SerialDevice> ListDevices(const std::string& byIdDir)
{
    std::map<std::string, SerialDevice> found;

    sp_port** ports = nullptr;
    if (sp_list_ports(&ports) != SP_OK) {
        char* message = sp_last_error_message();
        // Copied before the library's message is freed on the next line.
        const std::string reason = Text(message);
        sp_free_error_message(message);
        throw std::runtime_error("cannot list the serial ports: " + reason);
    }
    for (sp_port** port = ports; *port; ++port) {
        const std::string name = Text(sp_get_port_name(*port));
        std::string path = Resolved(name);
        // A port that cannot be resolved is still listed, under the name the library gave.
        if (path.empty()) path = name;
        SerialDevice& device = found[path];
        device.path = path;
        device.description = Describe(*port);
    }
    sp_free_port_list(ports);

    // No by-id folder simply means no device with a stable name is plugged in.
    std::error_code ec;
    for (fs::directory_iterator entry(byIdDir, ec), end; !ec && entry != end; entry.increment(ec)) {
        const std::string path = Resolved(entry->path());
        if (path.empty()) continue;
        // Creates the record when libserialport did not report this device; its description then
        // stays empty.
        SerialDevice& device = found[path];
        device.path = path;
        device.byIdNames.push_back(entry->path().string());
    }

    std::vector<SerialDevice> devices;
    for (auto& [path, device] : found) {
        // Directory order is unspecified; sorting makes the front() that StableName returns
        // predictable.
        std::sort(device.byIdNames.begin(), device.byIdNames.end());
        devices.push_back(std::move(device));
    }
    return devices;
}

std::string StableName(const std::vector<SerialDevice>& devices, const std::string& path)
{
    // A missing path resolves to an empty string. That matches no record with by-id names, since
    // ListDevices skips entries that do not resolve.
    const std::string real = Resolved(path);
    for (const SerialDevice& device : devices)
        if (device.path == real && !device.byIdNames.empty()) return device.byIdNames.front();
    return {};
}
