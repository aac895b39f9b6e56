#pragma once
// Settings in an INI file (sections, "key=value"), read whole when made and written whole by
// UpdateFile. A missing, damaged or unreadable file reads as empty, so every value takes its
// default; a FIFO, device or folder under the name is never opened (see regular_file.h). The read
// is bounded: at most IniReadLimit bytes and IniLineLimit characters a line are taken. Lines that
// are not a section, a key=value pair with a plain key, a comment or blank are dropped, as is
// what lies past the bound, so that a save writes back only what was read sound.
// One thread at a time.
#include <cstddef>
#include <memory>
#include <string>

inline constexpr std::size_t IniReadLimit = 64 * 1024;
inline constexpr std::size_t IniLineLimit = 4096;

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

    // Replaces the file with the values, by SaveFile's rules (save_file.h). Empty when saved,
    // else why not ("it is a FIFO, not a regular file"); the values stay in memory.
    std::string UpdateFile();
    const std::string& FileName() const { return fileName_; }

private:
    struct Store;
    std::string fileName_;
    std::unique_ptr<Store> store_;
};
