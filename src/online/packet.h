// packet.h - what two rollback sessions send each other: a small versioned
// binary format (docs/online.md), written and read here only. Every packet
// read comes from the other machine, so the reader trusts nothing: a wrong
// version, a short or long packet, an unknown kind or count is refused with
// its reason, and what it accepts is in range.
#ifndef ONLINE_PACKET_H
#define ONLINE_PACKET_H

#include <array>
#include <cstdint>

constexpr int PACKET_VERSION = 1;
// Records and checksums one packet carries at most.
constexpr int MAX_PACKET_RECORDS = 64;
constexpr int MAX_PACKET_CHECKSUMS = 4;
// A keys packet without records or checksums, and a bye.
constexpr int KEYS_PACKET_BYTES = 20;
constexpr int BYE_PACKET_BYTES = 15;
constexpr int MAX_PACKET_BYTES = KEYS_PACKET_BYTES + 2 * MAX_PACKET_RECORDS + 8 * MAX_PACKET_CHECKSUMS;

enum PACKET_KIND {
    PACKET_KEYS = 1, // the sender's records, acknowledgement, time and checksums
    PACKET_BYE = 2,  // the sender's session has ended
};

// Why a session says goodbye.
enum BYE_REASON {
    BYE_LEFT = 1,   // its player left
    BYE_LOST = 2,   // it heard nothing for too long
    BYE_DESYNC = 3, // a checksum differed: the tick and its own checksum come with it
    NUM_BYE_REASONS
};

struct PACKET {
    int kind;
    int side; // the sender's: 0 plays the first fighter, 1 the second
    std::uint16_t sequence; // counts the sender's packets, from 0
    // PACKET_KEYS
    std::uint16_t tick;   // ticks the sender has run
    int lead;             // how far the sender runs ahead of the receiver's records, -128..127
    std::uint16_t ack;    // the first of the receiver's records the sender still lacks
    std::uint16_t sent_ms; // the sender's clock, in milliseconds, wrapping
    std::uint16_t echo_ms; // the last sent_ms the sender received ...
    int echo_age_ms;       // ... and how long it held it, 0..255 (255: too long to time by)
    std::uint16_t first_record; // the tick of records[0]
    int record_count;
    std::array<std::uint16_t, MAX_PACKET_RECORDS> records; // the keys of one key set each
    std::uint16_t first_checksum; // the tick of checksums[0]
    int checksum_count;
    std::array<std::uint64_t, MAX_PACKET_CHECKSUMS> checksums;
    // PACKET_BYE
    int bye_reason;
    std::uint16_t bye_tick;
    std::uint64_t bye_checksum;
};

// Why a packet from the other side was not taken: the reader's reasons, then
// the session's (packet in range, but not for this session or not new).
enum PACKET_DROP {
    DROP_NONE,
    DROP_TRUNCATED,  // shorter than its fields and counts
    DROP_TOO_LONG,   // bytes beyond its fields and counts
    DROP_VERSION,    // another version of the format
    DROP_MALFORMED,  // a field out of range: kind, side bits, key bits, bye reason
    DROP_COUNT,      // more records or checksums than a packet carries
    DROP_SIDE,       // sent as this session's own side
    DROP_FAR_TICK,   // ticks far before or after any this session can use
    DROP_DUPLICATE,  // a packet already taken
    DROP_LATE,       // older than one already taken: what it says is said again since
    NUM_PACKET_DROPS
};

extern const std::array<const char *, NUM_PACKET_DROPS> packet_drop_names;

// Writes `packet` into `bytes` (MAX_PACKET_BYTES of room) and returns its
// size. The packet must be in range, as read_packet would take it.
int write_packet(const PACKET &packet, unsigned char *bytes);

// Reads `size` bytes into `packet`: DROP_NONE, or the reason it is refused
// (and `packet` is then not to be used).
PACKET_DROP read_packet(const unsigned char *bytes, int size, PACKET *packet);

#endif
