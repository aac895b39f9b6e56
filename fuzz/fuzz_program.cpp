#include "fuzz/fuzz_program.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "app/wmain.h"
#include "platform/vcl/forms.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> errors;
std::string runFolder;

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
    std::string folder = (fs::temp_directory_path() / "kestrov-fuzz-XXXXXX").string();
    Require(::mkdtemp(folder.data()) != nullptr, "cannot make a temporary run folder");
    runFolder = folder;
    std::atexit(RemoveRunFolder);
    fs::create_directory_symlink(fs::path(KESTROV_PICTURES_DIR) / "BMP", fs::path(folder) / "BMP");
    fs::create_directory_symlink(fs::path(KESTROV_PICTURES_DIR) / "LCD", fs::path(folder) / "LCD");
    fs::current_path(folder);

    static int argc = 1;
    static char name[] = "kestrov-fuzz";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
    Application = new TApplication;
    Application->Initialize();
    Application->Title = "Kestrov";
    Application->SetErrorBox([](const std::string& message, const std::string&) { errors.push_back(message); });
    Application->CreateForm(Form1);
    Require(errors.empty(), "the program did not start cleanly: " + (errors.empty() ? "" : errors.front()));
}

const std::vector<std::string>& RecordedErrors() { return errors; }
void ClearErrors() { errors.clear(); }

void WriteRunFile(const std::string& path, const std::uint8_t* data, std::size_t size)
{
    const fs::path file = fs::path(runFolder) / path;
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    Require(out.good(), "cannot write " + file.string());
}

std::string ReadRunFile(const std::string& path)
{
    std::ifstream in(fs::path(runFolder) / path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void Require(bool condition, const std::string& what)
{
    if (condition) return;
    std::fprintf(stderr, "kestrov fuzz: %s\n", what.c_str());
    std::abort();
}
