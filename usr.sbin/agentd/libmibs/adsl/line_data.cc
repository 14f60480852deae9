// Line data of an ADSL interface as the interface cache's device message carries it: the
// counters TLV and the status TLV, numbers in the machine's byte order at fixed offsets.
#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "adsl_internal.h"

namespace loopmib {
namespace {

uint32_t word_at(std::span<const uint8_t> v, std::size_t off) noexcept {
    uint32_t w;
    std::memcpy(&w, v.data() + off, sizeof w);
    return w;
}

uint32_t sum_at(std::span<const uint8_t> v, std::initializer_list<std::size_t> offs) noexcept {
    uint32_t sum = 0;
    for (std::size_t off : offs) sum += word_at(v, off);
    return sum;
}

int8_t signed_byte_at(std::span<const uint8_t> v, std::size_t off) noexcept {
    int8_t b;
    std::memcpy(&b, v.data() + off, sizeof b);
    return b;
}

// Two rate words in kbit/s summed into bit/s; a sum beyond 32 bits stays at the largest value.
uint32_t rate_at(std::span<const uint8_t> v, std::size_t a, std::size_t b) noexcept {
    const uint64_t bits = (uint64_t{word_at(v, a)} + word_at(v, b)) * 1000u;
    return static_cast<uint32_t>(std::min<uint64_t>(bits, UINT32_MAX));
}

bool either_set(std::span<const uint8_t> v, std::size_t a, std::size_t b) noexcept {
    return !v.empty() && (word_at(v, a) != 0 || word_at(v, b) != 0);
}

}  // namespace

void store_line_counters(adsl_entry &e, std::span<const uint8_t> v) noexcept {
    uint32_t *w = e.ae_now.ac_word;
    w[ADSL_CTR_ATUR_LOFS] = word_at(v, 0);
    w[ADSL_CTR_ATUR_LOSS] = word_at(v, 8);
    w[ADSL_CTR_ATUR_LPRS] = word_at(v, 40);
    w[ADSL_CTR_ATUR_ESS] = word_at(v, 80);
    w[ADSL_CTR_ATUC_LOFS] = word_at(v, 48);
    w[ADSL_CTR_ATUC_LOSS] = word_at(v, 56);
    w[ADSL_CTR_ATUC_ESS] = word_at(v, 84);
    w[ADSL_CTR_ATUC_INITS] = word_at(v, 288);
    w[ADSL_CTR_ATUR_RX_BLKS] = sum_at(v, {92, 108});
    w[ADSL_CTR_ATUR_TX_BLKS] = sum_at(v, {100, 116});
    w[ADSL_CTR_ATUR_CORR_BLKS] = sum_at(v, {140, 148});
    w[ADSL_CTR_ATUR_UNCORR_BLKS] = sum_at(v, {156, 164, 172, 180});
    w[ADSL_CTR_ATUC_RX_BLKS] = 0;
    w[ADSL_CTR_ATUC_TX_BLKS] = 0;
    w[ADSL_CTR_ATUC_CORR_BLKS] = sum_at(v, {188, 196});
    w[ADSL_CTR_ATUC_UNCORR_BLKS] = sum_at(v, {204, 212, 220, 228});
}

void store_line_status(adsl_entry &e, std::span<const uint8_t> v,
                       std::span<const uint8_t> counters) noexcept {
    e.ae_snr_mgn[kAtur] = static_cast<int16_t>(signed_byte_at(v, 26) * 5);
    e.ae_snr_mgn[kAtuc] = static_cast<int16_t>(signed_byte_at(v, 27) * 5);
    e.ae_output_pwr[kAtur] = static_cast<int16_t>(signed_byte_at(v, 28) * 5);
    e.ae_output_pwr[kAtuc] = static_cast<int16_t>(signed_byte_at(v, 29) * 5);
    e.ae_atn[kAtur] = static_cast<uint16_t>(v[30] * 5);
    e.ae_atn[kAtuc] = static_cast<uint16_t>(v[31] * 5);
    e.ae_chan_rate[kAtur] = rate_at(v, 32, 40);
    e.ae_chan_rate[kAtuc] = rate_at(v, 36, 44);
    std::memcpy(e.ae_atuc_vendor, v.data() + 64, kVendorLen);
    std::memcpy(e.ae_atuc_version, v.data() + 72, kVersionLen);
    std::memcpy(e.ae_atur_serial, v.data() + 88, kSerialLen);
    std::memcpy(e.ae_atur_vendor, v.data() + 120, kVendorLen);
    std::memcpy(e.ae_atur_version, v.data() + 128, kVersionLen);

    // Status bits of the line MIB, the most significant bit of the first octet being bit 0.
    uint8_t r = 0;
    if (v[8] != 0) r |= 0x40;                       // loss of frame
    if (v[9] != 0) r |= 0x20;                       // loss of signal
    if (v[13] != 0) r |= 0x10;                      // loss of power
    if (either_set(counters, 120, 124)) r |= 0x08;  // loss of signal quality
    if (r == 0) r = 0x80;                           // no defect
    e.ae_atur_status[0] = r;

    uint8_t c0 = 0;
    uint8_t c1 = 0;
    if (v[14] != 0) c0 |= 0x40;
    if (v[15] != 0) c0 |= 0x20;
    if (either_set(counters, 128, 132)) c0 |= 0x08;
    // An initialization failure, when the line reports one, adds its own bit.
    if (v[164] == 1) {
        const uint8_t code = v[167];
        if (code == 1) c1 |= 0x40;                 // bit 9: no peer ATU present
        if (code == 5) c0 |= 0x01;                 // bit 7: configuration init failure
        if (code == 15 || code == 45) c1 |= 0x80;  // bit 8: protocol init failure
        if (code == 20) c0 |= 0x02;                // bit 6: data init failure
    }
    if (c0 == 0 && c1 == 0) c0 = 0x80;
    e.ae_atuc_status[0] = c0;
    e.ae_atuc_status[1] = c1;
}

}  // namespace loopmib
