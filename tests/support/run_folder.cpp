/*
 * Moves the whole process into a new temporary folder and leaves it again when the object goes.
 * The working folder is shared by all threads, so objects that overlap must end in the reverse
 * order of their making.
 */
#include "tests/support/run_folder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace fs = std::filesystem;

RunFolder::RunFolder(bool withPictures)
{
    previous_ = fs::current_path().string();
    std::string tmpl = (fs::temp_directory_path() / "kestrov-test-XXXXXX").string();
    // mkdtemp writes the unique name over the X's inside tmpl, so path_ can be taken only
    // afterwards.
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
    if (withPictures) {
        fs::create_directory_symlink(fs::path(KESTROV_PICTURES_DIR) / "BMP", fs::path(path_) / "BMP");
        fs::create_directory_symlink(fs::path(KESTROV_PICTURES_DIR) / "LCD", fs::path(path_) / "LCD");
    }
    fs::current_path(path_);
}

RunFolder::~RunFolder()
{
    // A destructor must not throw, so errors land in ec. Owner rights come back first, since a
    // folder left read-only could not be emptied.
    std::error_code ec;
    fs::current_path(previous_, ec);
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

void RunFolder::CopyPictures()
{
    for (const char* folder : {"BMP", "LCD"}) {
        const fs::path target = fs::path(path_) / folder;
        // This deletes the link and not the pictures behind it; a filled real folder here would
        // make it throw.
        fs::remove(target);
        fs::copy(fs::path(KESTROV_PICTURES_DIR) / folder, target, fs::copy_options::recursive);
    }
}

void RunFolder::WriteFile(const std::string& name, const std::string& bytes) const
{
    std::ofstream out(fs::path(path_) / name, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string RunFolder::ReadFile(const std::string& name) const
{
    std::ifstream in(fs::path(path_) / name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}
