// corvo-what: prints the "@(#)" identification strings of files, as what(1) does.
//
// For each file: its name and a colon, then each text that follows an "@(#)"
// marker on a line of its own after a tab, up to the first '"', '>', '\\', newline
// or NUL. Exit status 0 when some marker was found, 1 when none, 2 on an error.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace {

bool ends_text(char c) { return c == '"' || c == '>' || c == '\\' || c == '\n' || c == '\0'; }

// Prints every identification string of data; returns how many there were.
int print_markers(std::string_view data) {
    constexpr std::string_view kMarker = "@(#)";
    int found = 0;
    for (size_t at = data.find(kMarker); at != std::string_view::npos;
         at = data.find(kMarker, at)) {
        at += kMarker.size();
        size_t end = at;
        while (end < data.size() && !ends_text(data[end])) ++end;
        std::printf("\t%.*s\n", static_cast<int>(end - at), data.data() + at);
        ++found;
    }
    return found;
}

}  // namespace

int main(int argc, char **argv) {
    int status = 1;
    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "corvo-what: %s: %s\n", argv[i], std::strerror(errno));
            return 2;
        }
        std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::printf("%s:\n", argv[i]);
        if (print_markers(data) > 0 && status == 1) status = 0;
    }
    return status;
}
