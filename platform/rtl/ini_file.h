#pragma once
// Settings in an INI file (sections, "key=value"), read whole when made and written whole by
// UpdateFile. A missing or damaged file reads as empty, so every value takes its default.
// One thread at a time.
#include <memory>
#include <string>

class TMemIniFile {
public:
    explicit TMemIniFile(const std::string& fileName);
    ~TMemIniFile();
    TMemIniFile(const TMemIniFile&) = delete;
    TMemIniFile& operator=(const TMemIniFile&) = delete;

    std::string ReadString(const std::string& section, const std::string& ident, const std::string& def) const;
    int ReadInteger(const std::string& section, const std::string& ident, int def) const;
    bool ReadBool(const std::string& section, const std::string& ident, bool def) const;
    void WriteString(const std::string& section, const std::string& ident, const std::string& value);
    void WriteInteger(const std::string& section, const std::string& ident, int value);
    void WriteBool(const std::string& section, const std::string& ident, bool value);

    // Replaces the file with the values (a temporary file renamed over it: a crash leaves the old
    // file or the new one). False when it could not be written; the values stay in memory.
    bool UpdateFile();
    const std::string& FileName() const { return fileName_; }

private:
    struct Store;
    std::string fileName_;
    std::unique_ptr<Store> store_;
};
