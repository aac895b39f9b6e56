#pragma once
// One of this build's programs made reachable for another user. The build tree may lie under a
// folder that only its owner may enter (root's home, a "mktemp -d" folder), where another user
// cannot even start the program. The program is copied into a fresh folder under /tmp that
// everyone may enter, with the sanitizers' suppression files that its environment names (a
// sanitizer that cannot read its suppressions ends the program). Removed with the object.
#include <filesystem>
#include <string>

class ProgramForOtherUser {
public:
    // Throws std::runtime_error naming what could not be made or copied.
    explicit ProgramForOtherUser(const std::string& program);
    ~ProgramForOtherUser();
    ProgramForOtherUser(const ProgramForOtherUser&) = delete;
    ProgramForOtherUser& operator=(const ProgramForOtherUser&) = delete;

    const std::string& Path() const { return path_; }
    // A variable's value for the copy: in the sanitizers' options (ASAN_OPTIONS and the like),
    // each suppressions file is copied here and named by its copy; any other value stays.
    std::string Reachable(const std::string& name, const std::string& value);

private:
    std::string Copy(const std::filesystem::path& file);

    std::filesystem::path folder_;
    std::string path_;
};
