/*
 * Copies a program, and later the suppression files its sanitizer options name, into one temporary
 * folder that other users may enter. The folder belongs to the object: the destructor removes it
 * with all the copies, so paths handed out are good only while the object lives.
 */
#include "tests/support/other_user.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

constexpr auto kEveryoneMayRun = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec;

}  // namespace

ProgramForOtherUser::ProgramForOtherUser(const std::string& program)
{
    std::string folder = (fs::temp_directory_path() / "kestrov-other-user-XXXXXX").string();
    // mkdtemp writes the final name over the X's in the string, so folder_ is set only afterwards.
    if (!::mkdtemp(folder.data()))
        throw std::runtime_error("cannot make a folder for another user under " + fs::temp_directory_path().string() +
                                 ": " + std::strerror(errno));
    folder_ = folder;
    std::error_code error;
    // mkdtemp makes a folder that only its owner may enter.
    fs::permissions(folder_, kEveryoneMayRun, error);
    if (error) {
        fs::remove_all(folder_, error);
        throw std::runtime_error("cannot open " + folder + " to other users: " + error.message());
    }
    try {
        path_ = Copy(program);
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the folder has to
        // go here.
        fs::remove_all(folder_, error);
        throw;
    }
}

ProgramForOtherUser::~ProgramForOtherUser()
{
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
}

std::string ProgramForOtherUser::Copy(const fs::path& file)
{
    fs::path copy = folder_ / file.filename();
    // Files of the same name from different folders must not collide: a second x.supp becomes
    // 2-x.supp, a third 3-x.supp.
    for (int n = 2; fs::exists(copy); ++n) copy = folder_ / (std::to_string(n) + "-" + file.filename().string());
    std::error_code error;
    fs::copy_file(file, copy, error);
    if (!error) fs::permissions(copy, kEveryoneMayRun, error);
    if (error) throw std::runtime_error("cannot copy " + file.string() + " to " + copy.string() + ": " + error.message());
    return copy.string();
}

std::string ProgramForOtherUser::Reachable(const std::string& name, const std::string& value)
{
    if (!name.ends_with("SAN_OPTIONS")) return value;
    // Options are separated by spaces or colons; a suppressions path holds neither here.
    static const std::string kKey = "suppressions=";
    std::string result;
    std::size_t at = 0;
    while (at < value.size()) {
        const std::size_t end = std::min(value.find_first_of(" :", at), value.size());
        const std::string option = value.substr(at, end - at);
        // Separators and other options are kept as they are: in "a=1:suppressions=/d/x.supp" only
        // the path after the last "=" changes. The last option has no separator, so its end is the
        // end of the value.
        result += option.starts_with(kKey) ? kKey + Copy(option.substr(kKey.size())) : option;
        if (end < value.size()) result += value[end];
        at = end + 1;
    }
    return result;
}
