// Base64 decoding of arbitrary text in arbitrary pieces (bounded output, no
// crash), and encoding then decoding arbitrary bytes gives them back.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "streamkit.h"

namespace {

void decode_pieces(const uint8_t *data, size_t size, size_t piece) {
    base64_state *st = base64_start();
    // Room for one piece decoded (3 bytes per 4 characters) plus slack.
    std::vector<char> out(piece * 3 / 4 + 8);
    for (size_t at = 0; at < size; at += piece) {
        const size_t n = size - at < piece ? size - at : piece;
        const int r = base64_decode_chunk(out.data(), reinterpret_cast<const char *>(data) + at,
                                          static_cast<int>(n), st);
        // A piece of n characters may yield at most one 3-byte group per 4 characters, plus one
        // more group for characters carried over from earlier pieces: n = 5 allows 3 * (2 + 1) =
        // 9. -1 is the only negative result accepted, and it stops decoding.
        if (r < -1 || r > static_cast<int>(3 * ((n + 3) / 4 + 1))) abort();
        if (r < 0) break;
    }
    base64_decode_end(st);
}

void round_trip(const uint8_t *data, size_t size, int line_length, size_t piece) {
    base64_state *st = base64_start_len(line_length);
    std::string text;
    // Twice the piece plus 16 covers the encoded piece with any line breaks the chosen line length
    // adds.
    std::vector<char> buf(2 * piece + 16);
    for (size_t at = 0; at < size; at += piece) {
        const size_t n = size - at < piece ? size - at : piece;
        base64_encode_chunk(buf.data(), data + at, static_cast<int>(n), st);
        text += buf.data();
    }
    base64_encode_end(buf.data(), st);
    text += buf.data();
    base64_state *dst = base64_start();
    std::vector<char> plain(text.size() + 8);
    const int r =
        base64_decode_chunk(plain.data(), text.data(), static_cast<int>(text.size()), dst);
    base64_decode_end(dst);
    // The whole encoded text, decoded in one call, must give back exactly the input bytes.
    if (r != static_cast<int>(size) || memcmp(plain.data(), data, size) != 0) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1 || size > 16384) return 0;
    const size_t piece = 1 + data[0] % 37;
    decode_pieces(data + 1, size - 1, piece);
    // The line length is a multiple of 4 from 0 to 124, taken from the same byte as the piece
    // size.
    round_trip(data + 1, size - 1, (data[0] >> 3) * 4, piece);
    return 0;
}
