/*
 * Sets up one headless main window per process and gives the fuzz targets a temporary folder to
 * work in. StartProgramOnce makes that folder, changes into it and builds the form; WriteRunFile
 * and ReadRunFile then resolve their paths against it, so it has to run before them. Error box
 * messages collect in a shared list that targets read and clear between inputs.
 */
#include "fuzz/fuzz_program.h"

#include <QApplication>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fcntl.h>
#include <unistd.h>

#include "app/wmain.h"
#include "platform/vcl/forms.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> errors;
std::string runFolder;

// Leaves the folder before deleting it, and uses error codes so that nothing throws during exit.
// remove_all deletes the BMP and LCD links themselves, not the pictures they point to.
void RemoveRunFolder()
{
    std::error_code ec;
    fs::current_path("/", ec);
    if (!runFolder.empty()) fs::remove_all(runFolder, ec);
}

}  // namespace

void StartProgramOnce()
{
    static bool started = false;
    if (started) return;
    started = true;

    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Qt's own warnings about damaged inputs ("QImage::setColor: Index out of bound") would be
    // written for nearly every run; critical and fatal messages still reach stderr.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type == QtCriticalMsg || type == QtFatalMsg) std::fprintf(stderr, "%s\n", qPrintable(message));
    });
    // mkdtemp replaces the XXXXXX in place, so folder holds the real name only after the call.
    std::string folder = (fs::temp_directory_path() / "kestrov-fuzz-XXXXXX").string();
    Require(::mkdtemp(folder.data()) != nullptr, "cannot make a temporary run folder");
    runFolder = folder;
    std::atexit(RemoveRunFolder);
    fs::create_directory_symlink(fs::path(KESTROV_PICTURES_DIR) / "BMP", fs::path(folder) / "BMP");
    fs::create_directory_symlink(fs::path(KESTROV_PICTURES_DIR) / "LCD", fs::path(folder) / "LCD");
    fs::current_path(folder);

    // QApplication keeps references to argc and argv, so they must outlive this function.
    static int argc = 1;
    static char name[] = "kestrov-fuzz";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
    Application = new TApplication;
    Application->Initialize();
    Application->Title = "Kestrov";
    // Installed before the form is created, so that errors during its creation are recorded and
    // checked below.
    Application->SetErrorBox([](const std::string& message, const std::string&) { errors.push_back(message); });
    Application->CreateForm(Form1);
    Require(errors.empty(), "the program did not start cleanly: " + (errors.empty() ? "" : errors.front()));
}

const std::vector<std::string>& RecordedErrors() { return errors; }
void ClearErrors() { errors.clear(); }

// Plain system calls: a file stream allocates and frees its buffer on every open, which under
// ASan cost a sixth of a settings run.
void WriteRunFile(const std::string& path, const std::uint8_t* data, std::size_t size)
{
    const fs::path file = fs::path(runFolder) / path;
    if (file.parent_path() != runFolder && !fs::is_directory(file.parent_path()))
        fs::create_directories(file.parent_path());
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    Require(fd >= 0, "cannot write " + file.string());
    std::size_t done = 0;
    // A write may take fewer bytes than asked: of 5000, if 4096 go out, the next turn writes the
    // remaining 904. Size 0 skips the loop and leaves an empty file.
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        Require(n > 0, "cannot write " + file.string());
        done += static_cast<std::size_t>(n);
    }
    Require(::close(fd) == 0, "cannot write " + file.string());
}

std::string ReadRunFile(const std::string& path)
{
    const fs::path file = fs::path(runFolder) / path;
    std::string bytes;
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    // A file that cannot be opened reads the same as an empty one.
    if (fd < 0) return bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return bytes;
}

void Require(bool condition, const std::string& what)
{
    if (condition) return;
    std::fprintf(stderr, "kestrov fuzz: %s\n", what.c_str());
    std::abort();
}
