// The protobuf wire format: a bounds-checked reader and a growable writer.
// Shared by the descriptor loader and the "pb" codec.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

namespace qel::pb {

enum WireType : uint32_t {
    kWireVarint = 0,
    kWireFixed64 = 1,
    kWireBytes = 2,
    kWireGroupStart = 3,
    kWireGroupEnd = 4,
    kWireFixed32 = 5
};

// Every read checks the remaining length first; a failed read leaves the
// reader in the failed state and returns false, nothing is allocated.
struct PbReader {
    const uint8_t* p;
    const uint8_t* end;

    PbReader(const void* data, size_t n) : p(static_cast<const uint8_t*>(data)), end(p + n) {}
    explicit PbReader(std::string_view s) : PbReader(s.data(), s.size()) {}
    bool done() const { return p >= end; }
    size_t left() const { return static_cast<size_t>(end - p); }

    bool Varint(uint64_t& v) {
        if (p < end && *p < 0x80) {
            v = *p++;
            return true;
        }
        uint64_t r = 0;
        for (int shift = 0; shift < 64 && p < end; shift += 7) {
            uint8_t b = *p++;
            r |= static_cast<uint64_t>(b & 0x7F) << shift;
            if (b < 0x80) {
                v = r;
                return true;
            }
        }
        return false;  // truncated, or longer than ten bytes
    }
    bool Fixed32(uint32_t& v) {
        if (left() < 4) return false;
        std::memcpy(&v, p, 4);  // little-endian hosts only (x86-64, arm64)
        p += 4;
        return true;
    }
    bool Fixed64(uint64_t& v) {
        if (left() < 8) return false;
        std::memcpy(&v, p, 8);
        p += 8;
        return true;
    }
    bool Bytes(std::string_view& out) {
        uint64_t n;
        if (!Varint(n) || n > left()) return false;
        out = std::string_view(reinterpret_cast<const char*>(p), static_cast<size_t>(n));
        p += n;
        return true;
    }
    bool Tag(uint32_t& number, uint32_t& wire) {
        uint64_t t;
        if (!Varint(t) || t > 0xFFFFFFFFu) return false;
        number = static_cast<uint32_t>(t >> 3);
        wire = static_cast<uint32_t>(t & 7);
        return number != 0;
    }
    // Skips one value of the wire type; groups nest at most `depth` deep.
    bool Skip(uint32_t wire, uint32_t number, int depth = 64) {
        uint64_t v;
        uint32_t u;
        std::string_view s;
        switch (wire) {
            case kWireVarint:
                return Varint(v);
            case kWireFixed64:
                return Fixed64(v);
            case kWireBytes:
                return Bytes(s);
            case kWireFixed32:
                return Fixed32(u);
            case kWireGroupStart: {
                if (depth <= 0) return false;
                uint32_t n, w;
                while (Tag(n, w)) {
                    if (w == kWireGroupEnd) return n == number;
                    if (!Skip(w, n, depth - 1)) return false;
                }
                return false;
            }
            default:
                return false;
        }
    }
};

// One growable buffer, reused for every message: each write reserves its
// room once and stores through a pointer.
class PbWriter {
  public:
    PbWriter() = default;
    PbWriter(const PbWriter&) = delete;
    PbWriter& operator=(const PbWriter&) = delete;
    ~PbWriter() { std::free(data_); }

    const char* data() const { return data_; }
    size_t size() const { return len_; }
    size_t capacity() const { return cap_; }
    void Clear() { len_ = 0; }
    void Truncate(size_t n) { len_ = n; }
    void Release() {
        std::free(data_);
        data_ = nullptr;
        len_ = cap_ = 0;
    }
    // Room for n more bytes; the pointer is where they go (Commit them after).
    char* Reserve(size_t n) {
        if (cap_ - len_ < n) Grow(n);
        return data_ + len_;
    }
    void Commit(char* end) { len_ = static_cast<size_t>(end - data_); }

    // Writes v at p, returns the end.
    static char* PutVarint(char* p, uint64_t v) {
        while (v >= 0x80) {
            *p++ = static_cast<char>((v & 0x7F) | 0x80);
            v >>= 7;
        }
        *p++ = static_cast<char>(v);
        return p;
    }

    void Byte(uint8_t b) {
        *Reserve(1) = static_cast<char>(b);
        ++len_;
    }
    void Varint(uint64_t v) { Commit(PutVarint(Reserve(10), v)); }
    void Tag(uint32_t number, uint32_t wire) { Varint((static_cast<uint64_t>(number) << 3) | wire); }
    void Fixed32(uint32_t v) {
        std::memcpy(Reserve(4), &v, 4);
        len_ += 4;
    }
    void Fixed64(uint64_t v) {
        std::memcpy(Reserve(8), &v, 8);
        len_ += 8;
    }
    void Bytes(std::string_view s) {
        char* p = PutVarint(Reserve(10 + s.size()), s.size());
        std::memcpy(p, s.data(), s.size());
        Commit(p + s.size());
    }
    // A length-delimited body written after Begin: End puts its length in
    // front. One byte is kept for it; longer lengths move the body.
    size_t Begin() {
        Byte(0);
        return len_;
    }
    void End(size_t start) {
        size_t len = len_ - start;
        if (len < 0x80) {
            data_[start - 1] = static_cast<char>(len);
            return;
        }
        char tmp[10];
        size_t n = static_cast<size_t>(PutVarint(tmp, len) - tmp);
        Reserve(n - 1);
        std::memmove(data_ + start + n - 1, data_ + start, len);
        std::memcpy(data_ + start - 1, tmp, n);
        len_ += n - 1;
    }

  private:
    void Grow(size_t n) {
        size_t want = len_ + n;
        if (want < n) throw std::bad_alloc();
        size_t cap = cap_ ? cap_ : 256;
        while (cap < want) cap = cap * 2 > cap ? cap * 2 : want;
        void* p = std::realloc(data_, cap);
        if (!p) throw std::bad_alloc();
        data_ = static_cast<char*>(p);
        cap_ = cap;
    }

    char* data_ = nullptr;
    size_t len_ = 0;
    size_t cap_ = 0;
};

inline uint64_t ZigZag(int64_t v) {
    return (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63);
}
inline int64_t UnZigZag(uint64_t v) {
    return static_cast<int64_t>(v >> 1) ^ -static_cast<int64_t>(v & 1);
}

}  // namespace qel::pb
