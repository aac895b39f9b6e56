#include "platform/rtl/textfile.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/paths.h"

namespace {

bool WriteAll(int fd, const std::string& data)
{
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::string FolderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace

std::vector<std::string> ReadTextLines(const std::string& name)
{
    const std::string path = ResolvePath(name);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw EFOpenError(FormatMessage(SFOpenError, name));
    std::string data;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            throw EFOpenError(FormatMessage(SFOpenError, name));
        }
        if (n == 0) break;
        data.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);

    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < data.size()) {
        const auto lf = data.find('\n', start);
        if (lf == std::string::npos) {
            lines.push_back(data.substr(start));
            break;
        }
        std::size_t end = lf;
        if (end > start && data[end - 1] == '\r') --end;
        lines.push_back(data.substr(start, end - start));
        start = lf + 1;
    }
    return lines;
}

void WriteTextLines(const std::string& name, const std::vector<std::string>& lines)
{
    const std::string path = ResolvePath(name);
    std::string data;
    for (const auto& line : lines) {
        data += line;
        data += "\r\n";
    }
    std::string temp = FolderOf(path) + "/." + path.substr(path.rfind('/') + 1) + ".XXXXXX";
    if (path.find('/') == std::string::npos) temp = "." + path + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) throw EFCreateError(FormatMessage(SFCreateError, name));
    const bool ok = WriteAll(fd, data) && ::fsync(fd) == 0;
    ::fchmod(fd, 0644);
    if (::close(fd) != 0 || !ok || ::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        throw EFCreateError(FormatMessage(SFCreateError, name));
    }
}
