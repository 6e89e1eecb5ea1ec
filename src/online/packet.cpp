// packet.cpp - see packet.h. Numbers are little-endian; the layout is in
// docs/online.md.
#include "packet.h"

#include "input_record.h"

// Turns a PACKET into bytes and back, field by field in one fixed order that writer and reader
// must share: a field added to one has to be added to the other at the same place. Both kinds
// start with version, kind and side, and sequence; the kind then picks the rest. Reading goes on
// past a short end with zeroes, and read_packet() sorts out the reason at the close. The names
// here stand in the order of PACKET_DROP.
const std::array<const char *, NUM_PACKET_DROPS> packet_drop_names = {
    "none", "truncated", "too long", "version", "malformed", "count",
    "side", "far tick",  "duplicate", "late",
};

namespace {

// The kind in the low bits of the second byte, the sender's side in its top
// bit; the bits between are 0.
constexpr int KIND_BITS = 0x0f;
constexpr int SIDE_BIT = 0x80;

// Checks no bounds: the caller's buffer must have room for the whole packet.
struct WRITER {
    unsigned char *at;

    void u8(int v) { *at++ = static_cast<unsigned char>(v); }
    void u16(unsigned v)
    {
        u8(v & 0xff);
        u8((v >> 8) & 0xff);
    }
    void u64(std::uint64_t v)
    {
        for (int i = 0; i < 8; i++)
            u8(static_cast<int>((v >> (8 * i)) & 0xff));
    }
};

// Reads within `end` only; once a read would pass it, every later one gives
// 0 and `short_by` says so.
struct READER {
    const unsigned char *at;
    const unsigned char *end;
    bool short_by = false;

    int u8()
    {
        // Tested for every byte, so a number cut in half keeps its low part: with only 0x34 left,
        // u16() gives 0x0034 and sets `short_by`.
        if (at >= end) {
            short_by = true;
            return 0;
        }
        return *at++;
    }
    std::uint16_t u16()
    {
        // Read in a statement of its own, because C++ does not fix which operand of | is evaluated
        // first and the two bytes could change places.
        const int low = u8();
        return static_cast<std::uint16_t>(low | u8() << 8);
    }
    std::uint64_t u64()
    {
        std::uint64_t v = 0;
        for (int i = 0; i < 8; i++)
            v |= static_cast<std::uint64_t>(u8()) << (8 * i);
        return v;
    }
};

void write_keys(const PACKET &p, WRITER *w)
{
    w->u16(p.tick);
    // Sent as one two's complement byte: a lead of -3 goes out as 253, and read_keys() casts it
    // back to -3.
    w->u8(static_cast<std::uint8_t>(static_cast<std::int8_t>(p.lead)));
    w->u16(p.ack);
    w->u16(p.sent_ms);
    w->u16(p.echo_ms);
    w->u8(p.echo_age_ms);
    w->u16(p.first_record);
    w->u8(p.record_count);
    for (int i = 0; i < p.record_count; i++)
        w->u16(p.records[i]);
    w->u16(p.first_checksum);
    w->u8(p.checksum_count);
    for (int i = 0; i < p.checksum_count; i++)
        w->u64(p.checksums[i]);
}

PACKET_DROP read_keys(READER *r, PACKET *p)
{
    p->tick = r->u16();
    p->lead = static_cast<std::int8_t>(static_cast<std::uint8_t>(r->u8()));
    p->ack = r->u16();
    p->sent_ms = r->u16();
    p->echo_ms = r->u16();
    p->echo_age_ms = r->u8();
    p->first_record = r->u16();
    p->record_count = r->u8();
    // Checked before the loop, since the count comes from the packet and is the only bound on
    // writes into `records`.
    if (p->record_count > MAX_PACKET_RECORDS)
        return DROP_COUNT;
    for (int i = 0; i < p->record_count; i++) {
        p->records[i] = r->u16();
        if (p->records[i] & ~HELD_EVERY_KEY)
            return DROP_MALFORMED;
    }
    p->first_checksum = r->u16();
    p->checksum_count = r->u8();
    if (p->checksum_count > MAX_PACKET_CHECKSUMS)
        return DROP_COUNT;
    for (int i = 0; i < p->checksum_count; i++)
        p->checksums[i] = r->u64();
    return DROP_NONE;
}

PACKET_DROP read_bye(READER *r, PACKET *p)
{
    p->bye_reason = r->u8();
    p->bye_tick = r->u16();
    p->bye_checksum = r->u64();
    if (!r->short_by && (p->bye_reason < BYE_LEFT || p->bye_reason >= NUM_BYE_REASONS))
        return DROP_MALFORMED;
    return DROP_NONE;
}

} // namespace

// The size follows from the counts: a keys packet with two records and one checksum takes 20 + 4 +
// 8 = 32 bytes.
int write_packet(const PACKET &p, unsigned char *bytes)
{
    WRITER w = {bytes};
    w.u8(PACKET_VERSION);
    w.u8(p.kind | (p.side ? SIDE_BIT : 0));
    w.u16(p.sequence);
    if (p.kind == PACKET_KEYS) {
        write_keys(p, &w);
    } else {
        w.u8(p.bye_reason);
        w.u16(p.bye_tick);
        w.u64(p.bye_checksum);
    }
    return static_cast<int>(w.at - bytes);
}

PACKET_DROP read_packet(const unsigned char *bytes, int size, PACKET *p)
{
    // A size of zero or less makes an empty range, which is refused as truncated.
    READER r = {bytes, bytes + (size > 0 ? size : 0)};
    const int version = r.u8();
    if (r.short_by)
        return DROP_TRUNCATED;
    // Settled before anything else is read, as another version may lay out the remaining bytes
    // differently.
    if (version != PACKET_VERSION)
        return DROP_VERSION;
    const int kind_byte = r.u8();
    p->kind = kind_byte & KIND_BITS;
    p->side = kind_byte & SIDE_BIT ? 1 : 0;
    p->sequence = r.u16();
    if (r.short_by)
        return DROP_TRUNCATED;
    if (kind_byte & ~(KIND_BITS | SIDE_BIT) || (p->kind != PACKET_KEYS && p->kind != PACKET_BYE))
        return DROP_MALFORMED;
    const PACKET_DROP fault = p->kind == PACKET_KEYS ? read_keys(&r, p) : read_bye(&r, p);
    // Comes before `fault`: zeroes read past the end can look like a bad field, and the short
    // packet is the real reason.
    if (r.short_by)
        return DROP_TRUNCATED;
    if (fault != DROP_NONE)
        return fault;
    return r.at == r.end ? DROP_NONE : DROP_TOO_LONG;
}
