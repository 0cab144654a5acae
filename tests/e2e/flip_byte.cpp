// Build-time tool for the damaged test build: flip_byte <input> <output> <offset> writes a copy of
// <input> with every bit of the byte at <offset> inverted.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: flip_byte <input> <output> <offset>\n");
        return 2;
    }
    std::ifstream input(argv[1], std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
    const unsigned long offset = std::strtoul(argv[3], nullptr, 10);
    if (!input.is_open() || offset >= bytes.size()) {
        std::fprintf(stderr, "flip_byte: cannot read byte %lu of %s\n", offset, argv[1]);
        return 1;
    }
    bytes[offset] = static_cast<char>(~bytes[offset]);
    std::ofstream output(argv[2], std::ios::binary | std::ios::trunc);
    output.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!output.flush()) {
        std::fprintf(stderr, "flip_byte: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
