/*
 * Finds out whether the current user may read and write a device and, if not, explains why and
 * suggests a remedy. CheckAccess asks the system first and looks closer only when permission was
 * denied. It then compares the device's group with the groups of this session and with those in
 * the group database, because the remedy depends on which of the two lists the user.
 */
#include "tools/ports/access.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Falls back to the number for a group without an entry, so the message can still be written.
std::string GroupName(gid_t gid)
{
    const group* entry = ::getgrgid(gid);
    return entry ? entry->gr_name : std::to_string(gid);
}

std::string UserName(uid_t uid)
{
    const passwd* entry = ::getpwuid(uid);
    return entry ? entry->pw_name : std::to_string(uid);
}

// Membership as the group database has it now: a login session started before the user joined
// does not carry the group yet.
bool MemberInDatabase(uid_t uid, gid_t gid)
{
    const passwd* user = ::getpwuid(uid);
    if (!user) return false;
    // Copied at once, because later lookups may reuse the storage that getpwuid returned.
    const std::string name = user->pw_name;
    const gid_t primary = user->pw_gid;
    int count = 32;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    // With too little room the call fails and stores the needed number in count. A user in 40
    // groups fails with 32 entries and succeeds on the second call with 40.
    if (::getgrouplist(name.c_str(), primary, groups.data(), &count) < 0) {
        groups.resize(static_cast<std::size_t>(count));
        if (::getgrouplist(name.c_str(), primary, groups.data(), &count) < 0) return false;
    }
    groups.resize(static_cast<std::size_t>(count));
    for (gid_t g : groups)
        if (g == gid) return true;
    return false;
}

bool MemberInSession(gid_t gid)
{
    // Tested separately, since getgroups need not include the effective group.
    if (::getegid() == gid) return true;
    const int count = ::getgroups(0, nullptr);
    if (count <= 0) return false;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    // A failure gives -1, so the loop does not run and the answer is no.
    const int got = ::getgroups(count, groups.data());
    for (int i = 0; i < got; ++i)
        if (groups[static_cast<std::size_t>(i)] == gid) return true;
    return false;
}

}  // namespace

AccessReport CheckAccess(const std::string& device)
{
    AccessReport report;
    // AT_EACCESS checks the effective user and group, the ones an actual open would use; plain
    // access() checks the real ones.
    if (::faccessat(AT_FDCWD, device.c_str(), R_OK | W_OK, AT_EACCESS) == 0) return report;
    // Saved now, because the calls that follow may overwrite errno.
    const int error = errno;
    report.ok = false;
    struct stat info {};
    // Other errors, such as a device that does not exist, get only the system's message and no
    // remedy.
    if (error != EACCES || ::stat(device.c_str(), &info) != 0) {
        report.problem = device + ": " + std::strerror(error);
        return report;
    }

    const uid_t uid = ::geteuid();
    const std::string user = UserName(uid);
    const std::string group = GroupName(info.st_gid);
    char mode[8];
    // Keeps the permission bits and drops the file type: a device shown as crw-rw---- gives 0660.
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    report.problem = "no read and write access to " + device + " for " + user + " (owner " +
                     UserName(info.st_uid) + ", group " + group + ", mode " + mode + ")";

    // Both bits are needed: with 0640 joining the group would not allow writing. Group 0 is left
    // out too, so nobody is told to join root's group.
    const bool groupMayUse = (info.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
    if (groupMayUse && info.st_gid != 0) {
        // The session is asked before the database: a member of both gains nothing by logging in
        // again.
        if (MemberInSession(info.st_gid))
            report.fix = "this session is in the group " + group + " already, so something else refuses (an access "
                         "control list, or a security module): 'getfacl " + device + "' shows the first";
        else if (MemberInDatabase(uid, info.st_gid))
            report.fix = "you are in the group " + group + ", but this session started before you joined it: " +
                         "log out and back in (or run 'newgrp " + group + "' in this terminal)";
        else
            report.fix = "join the group " + group + ": sudo usermod -aG " + group + " " + user +
                         ", then log out and back in";
    } else {
        report.fix = "the device gives no group read and write access; a udev rule can give it to the dialout "
                     "group (MODE=\"0660\", GROUP=\"dialout\"), then join that group: sudo usermod -aG dialout " + user;
    }
    return report;
}
