// libmosquitto, loaded at the first call into it rather than when a program starts: the library
// and the TLS libraries under it took about 5 % of the window's start-up, and most runs send no
// live feed. Each function of the library that the feed uses is defined here with the library's
// own declaration (mosquitto.h) and hands over to the library's function of that name, found
// with dlsym once the library is loaded. Without the library, mosquitto_lib_init fails, and
// mosquitto_strerror says why the library could not be loaded.
#include <dlfcn.h>
#include <mosquitto.h>

#include <cerrno>
#include <string>

namespace {

// The name carries the library's major version, so the plain file that a runtime package installs
// is enough, without the development link. It has no slash, so dlopen looks along the loader's
// usual search path.
constexpr const char* kLibraryFile = "libmosquitto.so.1";

// Two states are possible after Load: loaded is true and every pointer is set, or loaded is false
// and error holds the reason. In the second state some pointers may be set and others null, so
// loaded is what must be tested.
struct Library {
    bool loaded = false;
    std::string error;
    // Each pointer takes its type from the declaration in mosquitto.h, so it follows the header's
    // signature without being spelt out here. A function added to this file needs a pointer here,
    // a Find line in Load and a forwarding definition below.
    decltype(&::mosquitto_connect_async) connectAsync = nullptr;
    decltype(&::mosquitto_connect_callback_set) connectCallbackSet = nullptr;
    decltype(&::mosquitto_destroy) destroy = nullptr;
    decltype(&::mosquitto_disconnect) disconnect = nullptr;
    decltype(&::mosquitto_int_option) intOption = nullptr;
    decltype(&::mosquitto_lib_init) libInit = nullptr;
    decltype(&::mosquitto_log_callback_set) logCallbackSet = nullptr;
    decltype(&::mosquitto_loop) loop = nullptr;
    decltype(&::mosquitto_loop_misc) loopMisc = nullptr;
    decltype(&::mosquitto_loop_read) loopRead = nullptr;
    decltype(&::mosquitto_loop_write) loopWrite = nullptr;
    decltype(&::mosquitto_message_callback_set) messageCallbackSet = nullptr;
    // Called create because new is a C++ keyword.
    decltype(&::mosquitto_new) create = nullptr;
    decltype(&::mosquitto_publish) publish = nullptr;
    decltype(&::mosquitto_publish_callback_set) publishCallbackSet = nullptr;
    decltype(&::mosquitto_socket) socket = nullptr;
    decltype(&::mosquitto_strerror) strerror = nullptr;
    decltype(&::mosquitto_subscribe) subscribe = nullptr;
    decltype(&::mosquitto_tls_set) tlsSet = nullptr;
    decltype(&::mosquitto_username_pw_set) usernamePwSet = nullptr;
    decltype(&::mosquitto_want_write) wantWrite = nullptr;
    decltype(&::mosquitto_will_set) willSet = nullptr;
};

// Function is deduced from the field passed in, so the compiler cannot tell whether the name
// belongs to that field. Swapping two functions of equal signature, such as mosquitto_loop_read
// and mosquitto_loop_write, would compile and call the wrong one.
template <typename Function>
bool Find(void* handle, const char* name, Function& function, std::string& missing)
{
    function = reinterpret_cast<Function>(::dlsym(handle, name));
    // Only the first absent name is kept. If both mosquitto_loop_misc and mosquitto_tls_set were
    // absent, the message would name mosquitto_loop_misc, which Load looks up earlier.
    if (!function && missing.empty()) missing = name;
    return function != nullptr;
}

Library Load()
{
    Library library;
    // RTLD_NOW resolves the library's own undefined symbols here, so a broken installation fails
    // at this point and not in the middle of a connection. RTLD_LOCAL keeps its names out of the
    // program's global scope. Looking names up through this handle matters: a global lookup could
    // find the functions defined below, which would then call themselves.
    void* handle = ::dlopen(kLibraryFile, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // dlerror clears its text when read, so it is called once and the result kept. The file
        // name stands in if it returns null.
        const char* why = ::dlerror();
        library.error = std::string("the MQTT library cannot be loaded: ") + (why ? why : kLibraryFile);
        return library;
    }
    std::string missing;
    Find(handle, "mosquitto_connect_async", library.connectAsync, missing);
    Find(handle, "mosquitto_connect_callback_set", library.connectCallbackSet, missing);
    Find(handle, "mosquitto_destroy", library.destroy, missing);
    Find(handle, "mosquitto_disconnect", library.disconnect, missing);
    Find(handle, "mosquitto_int_option", library.intOption, missing);
    Find(handle, "mosquitto_lib_init", library.libInit, missing);
    Find(handle, "mosquitto_log_callback_set", library.logCallbackSet, missing);
    Find(handle, "mosquitto_loop", library.loop, missing);
    Find(handle, "mosquitto_loop_misc", library.loopMisc, missing);
    Find(handle, "mosquitto_loop_read", library.loopRead, missing);
    Find(handle, "mosquitto_loop_write", library.loopWrite, missing);
    Find(handle, "mosquitto_message_callback_set", library.messageCallbackSet, missing);
    Find(handle, "mosquitto_new", library.create, missing);
    Find(handle, "mosquitto_publish", library.publish, missing);
    Find(handle, "mosquitto_publish_callback_set", library.publishCallbackSet, missing);
    Find(handle, "mosquitto_socket", library.socket, missing);
    Find(handle, "mosquitto_strerror", library.strerror, missing);
    Find(handle, "mosquitto_subscribe", library.subscribe, missing);
    Find(handle, "mosquitto_tls_set", library.tlsSet, missing);
    Find(handle, "mosquitto_username_pw_set", library.usernamePwSet, missing);
    Find(handle, "mosquitto_want_write", library.wantWrite, missing);
    Find(handle, "mosquitto_will_set", library.willSet, missing);
    // One absent function makes the whole library count as unavailable, so the forwarding
    // functions need no null check of their own.
    if (!missing.empty()) {
        library.error = std::string("the MQTT library ") + kLibraryFile + " has no " + missing;
        return library;
    }
    // The handle is not closed, because the pointers are valid only while the library stays
    // mapped.
    library.loaded = true;
    return library;
}

// Loaded once, by whichever thread calls first.
const Library& TheLibrary()
{
    // Other threads that arrive during the load wait for it to finish; afterwards the object is
    // const and read without a lock. A failed load is remembered too, so it is not tried again in
    // this run.
    static const Library library = Load();
    return library;
}

}  // namespace

int mosquitto_lib_init(void)
{
    const Library& l = TheLibrary();
    // The feed's Setup passes this code to mosquitto_strerror, which then gives the load error.
    return l.loaded ? l.libInit() : MOSQ_ERR_UNKNOWN;
}

const char* mosquitto_strerror(int mosq_errno)
{
    const Library& l = TheLibrary();
    // Without the library the code is ignored and any number gives the load error. The returned
    // pointer stays valid because the string belongs to the static Library.
    return l.loaded ? l.strerror(mosq_errno) : l.error.c_str();
}

struct mosquitto* mosquitto_new(const char* id, bool clean_session, void* obj)
{
    const Library& l = TheLibrary();
    if (!l.loaded) {
        // Setup reads errno after a null client and treats EINVAL as a refused client id, so a
        // missing library needs a different value.
        errno = ENOSYS;
        return nullptr;
    }
    return l.create(id, clean_session, obj);
}

// The rest take the client that mosquitto_new made, so the library is loaded when they run.
void mosquitto_destroy(struct mosquitto* mosq) { TheLibrary().destroy(mosq); }
int mosquitto_connect_async(struct mosquitto* mosq, const char* host, int port, int keepalive)
{
    // The library's call comes last, so the errno it sets reaches Attempt unchanged.
    return TheLibrary().connectAsync(mosq, host, port, keepalive);
}
void mosquitto_connect_callback_set(struct mosquitto* mosq, void (*on_connect)(struct mosquitto*, void*, int))
{
    TheLibrary().connectCallbackSet(mosq, on_connect);
}
int mosquitto_disconnect(struct mosquitto* mosq) { return TheLibrary().disconnect(mosq); }
int mosquitto_int_option(struct mosquitto* mosq, enum mosq_opt_t option, int value)
{
    return TheLibrary().intOption(mosq, option, value);
}
void mosquitto_log_callback_set(struct mosquitto* mosq, void (*on_log)(struct mosquitto*, void*, int, const char*))
{
    TheLibrary().logCallbackSet(mosq, on_log);
}
// Waits on the socket by itself, for up to timeout milliseconds. The feed uses it only in
// Shutdown; while running, Poll does the waiting and calls the three functions below.
int mosquitto_loop(struct mosquitto* mosq, int timeout, int max_packets) { return TheLibrary().loop(mosq, timeout, max_packets); }
int mosquitto_loop_misc(struct mosquitto* mosq) { return TheLibrary().loopMisc(mosq); }
int mosquitto_loop_read(struct mosquitto* mosq, int max_packets) { return TheLibrary().loopRead(mosq, max_packets); }
int mosquitto_loop_write(struct mosquitto* mosq, int max_packets) { return TheLibrary().loopWrite(mosq, max_packets); }
void mosquitto_message_callback_set(struct mosquitto* mosq,
                                    void (*on_message)(struct mosquitto*, void*, const struct mosquitto_message*))
{
    TheLibrary().messageCallbackSet(mosq, on_message);
}
int mosquitto_publish(struct mosquitto* mosq, int* mid, const char* topic, int payloadlen, const void* payload, int qos,
                      bool retain)
{
    return TheLibrary().publish(mosq, mid, topic, payloadlen, payload, qos, retain);
}
void mosquitto_publish_callback_set(struct mosquitto* mosq, void (*on_publish)(struct mosquitto*, void*, int))
{
    TheLibrary().publishCallbackSet(mosq, on_publish);
}
// Negative when there is no open socket, which Run and Poll test for.
int mosquitto_socket(struct mosquitto* mosq) { return TheLibrary().socket(mosq); }
int mosquitto_subscribe(struct mosquitto* mosq, int* mid, const char* sub, int qos)
{
    return TheLibrary().subscribe(mosq, mid, sub, qos);
}
int mosquitto_tls_set(struct mosquitto* mosq, const char* cafile, const char* capath, const char* certfile,
                      const char* keyfile, int (*pw_callback)(char* buf, int size, int rwflag, void* userdata))
{
    // Null arguments pass through and have a meaning: Setup gives either a CA file or a CA
    // directory and leaves the other null.
    return TheLibrary().tlsSet(mosq, cafile, capath, certfile, keyfile, pw_callback);
}
int mosquitto_username_pw_set(struct mosquitto* mosq, const char* username, const char* password)
{
    return TheLibrary().usernamePwSet(mosq, username, password);
}
bool mosquitto_want_write(struct mosquitto* mosq) { return TheLibrary().wantWrite(mosq); }
int mosquitto_will_set(struct mosquitto* mosq, const char* topic, int payloadlen, const void* payload, int qos,
                       bool retain)
{
    // The length excludes any terminator: Setup passes 7 for "offline". The will travels in the
    // connect request, so it has to be set before mosquitto_connect_async.
    return TheLibrary().willSet(mosq, topic, payloadlen, payload, qos, retain);
}
