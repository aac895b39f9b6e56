#pragma once
// A temporary run folder for one test: made empty, entered (the program opens everything by bare
// relative names), and removed again with the previous working folder restored.
#include <string>

class RunFolder {
public:
    // withPictures: link the generated BMP and LCD folders in, as the real run folder has them.
    explicit RunFolder(bool withPictures = true);
    ~RunFolder();
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;

    const std::string& Path() const { return path_; }
    // Copies the generated pictures in (instead of linking), so a test may delete or damage one.
    void CopyPictures();
    void WriteFile(const std::string& name, const std::string& bytes) const;
    std::string ReadFile(const std::string& name) const;

private:
    std::string path_;
    std::string previous_;
};
