// bench_file.h - a benchmark input written once to a private file.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace streamkit_bench {

class BenchFile {
public:
    explicit BenchFile(const std::string &content) : size_(content.size()) {
        char tmpl[] = "/tmp/streamkit-bench-XXXXXX";
        const int fd = mkstemp(tmpl);
        if (fd < 0 ||
            write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size()))
            std::abort();
        close(fd);
        path_ = tmpl;
    }
    ~BenchFile() { unlink(path_.c_str()); }
    const char *path() const { return path_.c_str(); }
    size_t size() const { return size_; }

private:
    std::string path_;
    size_t size_;
};

// The whole file, read the way every contestant starts.
inline std::string slurp(const char *path, size_t size) {
    std::string s(size, '\0');
    const int fd = open(path, O_RDONLY);
    if (fd < 0 || read(fd, s.data(), size) != static_cast<ssize_t>(size)) std::abort();
    close(fd);
    return s;
}

}  // namespace streamkit_bench
