/*
 * Reads and writes one binary container held as a single byte string. Parsing goes through a
 * bounded reader, first over the fixed header and then over the table alone, and the result keeps
 * the shared byte string so that payloads are handed out as views into it. Writing works the other
 * way round: items are collected, sorted through pointers, laid out in a table whose offsets are
 * computed in advance, and then streamed out as header, table and payloads in that same order.
 */
#include "engine/assets/archive.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <tuple>

namespace engine {

namespace {

// Bounded little-endian reader over the archive bytes.
struct Reader {
    std::string_view in;
    size_t pos = 0;
    bool ok = true;

    // A failure sticks: once ok is false every later read fails too, so a caller can read several
    // fields and test ok once. Since pos never passes in.size(), the subtraction cannot wrap,
    // whereas pos + n could for a huge n.
    bool Need(size_t n) {
        if (!ok || in.size() - pos < n) ok = false;
        return ok;
    }
    // Gathers bytes from the highest address down, so the first byte ends up lowest: 34 12 gives
    // 0x1234. A failed read returns 0 and leaves pos where it was.
    uint64_t Uint(int bytes) {
        if (!Need(bytes)) return 0;
        uint64_t v = 0;
        for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(in[pos + i]);
        pos += bytes;
        return v;
    }
    std::string Str16() {
        size_t n = Uint(2);
        // If the length itself could not be read, n is 0 but ok is already false, so this still
        // returns an empty string.
        if (!Need(n)) return {};
        std::string s(in.substr(pos, n));
        pos += n;
        return s;
    }
};

void PutUint(std::string& out, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

void PutStr16(std::string& out, const std::string& s) {
    // The length prefix has two bytes, so 65535 bytes is the longest string that fits. A longer
    // one would be cut modulo 65536 and shift all that follows it.
    if (s.size() > 0xffff) throw std::length_error("archive name too long: " + s.substr(0, 64));
    PutUint(out, s.size(), 2);
    out += s;
}

// Smallest table entry: one-byte name and type.
constexpr size_t kMinEntrySize = 2 + 1 + 2 + 1 + 4 + 8 + 8;

}  // namespace

// Takes shared ownership because the finished archive keeps these bytes for Payload. The checks
// run from the outside in: header, version, table size, entry count, then each entry.
Result<BundleArchive> BundleArchive::Parse(std::shared_ptr<const std::string> data) {
    auto fail = [](const char* why, ErrorCode code = ErrorCode::Malformed) {
        return Result<BundleArchive>::Fail(code, why);
    };
    if (!data) return fail("no data");
    Reader r{*data};
    // One check covers the whole header, so the reads below cannot fail and data->size() -
    // kHeaderSize cannot wrap.
    if (!r.Need(kHeaderSize) || std::memcmp(data->data(), kMagic, 4) != 0)
        return fail("not a bundle archive");
    r.pos = 4;
    uint16_t version = static_cast<uint16_t>(r.Uint(2));
    r.Uint(2);  // flags, none defined yet
    uint64_t tocSize = r.Uint(4);
    uint64_t count = r.Uint(4);
    // Tested before the sizes, so a file of another version is reported as Unsupported and not as
    // Malformed.
    if (version != kVersion) return fail("unsupported archive version", ErrorCode::Unsupported);
    if (tocSize > data->size() - kHeaderSize) return fail("truncated table of contents");
    // Bounds the reserve below by the bytes really present. An entry takes at least 26 bytes, so a
    // table of 100 bytes can hold no more than 3.
    if (count > tocSize / kMinEntrySize) return fail("corrupt entry count");

    BundleArchive a;
    // The view ends with the table, so a bad string length in it cannot run on into the payload
    // bytes.
    Reader toc{std::string_view(*data).substr(kHeaderSize, tocSize)};
    a.name_ = toc.Str16();
    a.entries_.reserve(count);
    for (uint64_t i = 0; i < count && toc.ok; ++i) {
        ArchiveEntry e;
        e.name = toc.Str16();
        e.type = toc.Str16();
        e.flags = static_cast<uint32_t>(toc.Uint(4));
        e.offset = toc.Uint(8);
        e.length = toc.Uint(8);
        if (!toc.ok) break;
        if (e.name.empty() || e.type.empty()) return fail("entry without name or type");
        // Compares against the remaining size because offset + length could overflow 64 bits. With
        // 100 bytes, offset 90 allows a length of up to 10, and offset 100 only an empty payload.
        if (e.offset > data->size() || e.length > data->size() - e.offset)
            return fail("entry beyond end of file");
        a.entries_.push_back(std::move(e));
    }
    if (!toc.ok) return fail("truncated table of contents");
    if (a.name_.empty()) return fail("archive without name");
    a.data_ = std::move(data);
    return a;
}

// Returns a view, not a copy: it is valid only while the archive or another holder keeps the data
// alive. The entry must come from this archive, whose Parse has checked its range.
std::string_view BundleArchive::Payload(const ArchiveEntry& e) const {
    return std::string_view(*data_).substr(e.offset, e.length);
}

// Leaves entry.length at 0; for items held in memory WriteTo takes the size from the payload
// itself.
void BundleWriter::Add(std::string name, std::string type, std::string payload, uint32_t flags) {
    Item it;
    it.entry.name = std::move(name);
    it.entry.type = std::move(type);
    it.entry.flags = flags;
    it.payload = std::move(payload);
    items_.push_back(std::move(it));
}

void BundleWriter::AddFile(std::string name, std::string type, std::filesystem::path file, uint32_t flags) {
    Item it;
    it.entry.name = std::move(name);
    it.entry.type = std::move(type);
    it.entry.flags = flags;
    // The size is fixed now and goes into the table later, so the file must stay unchanged until
    // WriteTo has run. A missing file throws here, before anything is added.
    it.entry.length = std::filesystem::file_size(file);
    it.file = std::move(file);
    items_.push_back(std::move(it));
}

// The pointers lead into items_ and are valid only until the next Add or AddFile. The stable sort
// keeps equal pairs in the order they were added.
std::vector<const BundleWriter::Item*> BundleWriter::Sorted() const {
    std::vector<const Item*> sorted;
    for (auto& it : items_) sorted.push_back(&it);
    std::stable_sort(sorted.begin(), sorted.end(), [](const Item* a, const Item* b) {
        return std::tie(a->entry.name, a->entry.type) < std::tie(b->entry.name, b->entry.type);
    });
    return sorted;
}

// Sorting puts equal pairs side by side, so comparing neighbours is enough. The pair reported is
// the first in sorted order, not in order of adding. WriteTo does not call this and stores both
// entries of such a pair.
std::optional<std::pair<std::string, std::string>> BundleWriter::FirstDuplicate() const {
    auto sorted = Sorted();
    for (size_t i = 1; i < sorted.size(); ++i)
        if (sorted[i]->entry.name == sorted[i - 1]->entry.name &&
            sorted[i]->entry.type == sorted[i - 1]->entry.type)
            return std::make_pair(sorted[i]->entry.name, sorted[i]->entry.type);
    return std::nullopt;
}

void BundleWriter::WriteTo(std::ostream& os, const std::string& bundleName) const {
    auto sorted = Sorted();
    auto length = [](const Item* it) -> uint64_t {
        return it->file.empty() ? it->payload.size() : it->entry.length;
    };
    std::string toc;
    PutStr16(toc, bundleName);
    size_t tocSize = toc.size();
    // Offsets count from the start of the file, so the table's full size must be known before its
    // first entry is written. This sum has to match the fields written below byte for byte.
    for (auto* it : sorted) tocSize += 2 + it->entry.name.size() + 2 + it->entry.type.size() + 4 + 8 + 8;
    if (tocSize > std::numeric_limits<uint32_t>::max()) throw std::length_error("archive table too large");
    // Example: bundle name "ui" takes 4 bytes and two entries with one-letter names and types take
    // 52, so the table is 56 bytes and the first payload starts at 72. If that has 10 bytes, the
    // second starts at 82.
    uint64_t offset = BundleArchive::kHeaderSize + tocSize;
    for (auto* it : sorted) {
        PutStr16(toc, it->entry.name);
        PutStr16(toc, it->entry.type);
        PutUint(toc, it->entry.flags, 4);
        PutUint(toc, offset, 8);
        PutUint(toc, length(it), 8);
        offset += length(it);
    }
    std::string head(BundleArchive::kMagic, 4);
    PutUint(head, BundleArchive::kVersion, 2);
    PutUint(head, 0, 2);
    PutUint(head, toc.size(), 4);
    PutUint(head, sorted.size(), 4);
    // Length errors are thrown before this point, so they leave the stream untouched. A payload
    // file that fails further down leaves a partly written archive behind.
    os.write(head.data(), static_cast<std::streamsize>(head.size()));
    os.write(toc.data(), static_cast<std::streamsize>(toc.size()));
    std::vector<char> buf(1 << 20);
    for (auto* it : sorted) {
        if (it->file.empty()) {
            os.write(it->payload.data(), static_cast<std::streamsize>(it->payload.size()));
            continue;
        }
        std::ifstream in(it->file, std::ios::binary);
        uint64_t left = it->entry.length;
        // Copies at most 1 MiB per turn. A short read puts the stream in a failed state, which
        // ends the loop with left above zero.
        while (in && left > 0) {
            in.read(buf.data(), static_cast<std::streamsize>(std::min<uint64_t>(left, buf.size())));
            os.write(buf.data(), in.gcount());
            left -= static_cast<uint64_t>(in.gcount());
        }
        // The length is in the table already: a file that changed meanwhile
        // would make the archive lie.
        if (left != 0 || in.peek() != std::char_traits<char>::eof())
            throw std::runtime_error("cannot read " + it->file.string() + " whole (did it change?)");
    }
}

std::string BundleWriter::Finish(const std::string& bundleName) const {
    std::ostringstream out;
    WriteTo(out, bundleName);
    // Calling str() on an rvalue lets the stream give up its buffer instead of copying the whole
    // archive.
    return std::move(out).str();
}

}  // namespace engine
