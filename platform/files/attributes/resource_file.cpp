/*
 * Reads and writes resource files in the layout the header describes, along with the STR# string
 * list kept inside such a file. ParseResourceFile walks the header, the map, the type list and the
 * reference lists, checking each offset against the bytes before it reads. BuildResourceFile
 * groups resources by type, lays out the data area, then the type list and its reference lists,
 * and writes the same header at the file's start and at the map's start. ReadResourceFile and
 * WriteResourceFile wrap the two with a size-bounded read of a regular file and a whole-file
 * replace.
 */
#include "platform/files/attributes/resource_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <map>

#include "platform/files/io/durable_replace.h"
#include "platform/values/text/text_encoding.h"

namespace files {
namespace {

// The header is four 32-bit fields, so a file shorter than this is refused before any field is
// read.
constexpr std::size_t kHeaderBytes = 16;
// Writers leave room for a system area after the header; readers use the offsets.
constexpr std::size_t kDataStart = 256;
// A copy of the header (16 bytes), 4 + 2 + 2 zero bytes, then the 16-bit type list and name list
// offsets at 24 and 26: 28 bytes, the least a map can be.
constexpr std::size_t kMapFixedBytes = 28;

// Big-endian readers with no bounds check of their own: each caller in this file first checks that
// the field lies inside `b`.
std::uint32_t Read32(std::string_view b, std::size_t at) {
  return (std::uint32_t(std::uint8_t(b[at])) << 24) | (std::uint32_t(std::uint8_t(b[at + 1])) << 16) |
         (std::uint32_t(std::uint8_t(b[at + 2])) << 8) | std::uint32_t(std::uint8_t(b[at + 3]));
}
std::uint16_t Read16(std::string_view b, std::size_t at) {
  return static_cast<std::uint16_t>((std::uint8_t(b[at]) << 8) | std::uint8_t(b[at + 1]));
}
std::uint32_t Read24(std::string_view b, std::size_t at) {
  return (std::uint32_t(std::uint8_t(b[at])) << 16) | (std::uint32_t(std::uint8_t(b[at + 1])) << 8) |
         std::uint32_t(std::uint8_t(b[at + 2]));
}
// Put16 and Put32 append big-endian; Set32 overwrites four bytes already present and is used to
// fill the headers in place.
void Put32(std::string& b, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<char>((v >> s) & 0xFF));
}
void Put16(std::string& b, std::uint16_t v) {
  b.push_back(static_cast<char>(v >> 8));
  b.push_back(static_cast<char>(v & 0xFF));
}
void Set32(std::string& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i)
    b[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
}

// Cuts UTF-8 text so that its Mac OS Roman form fits a length byte.
std::string EncodeRoman(std::string_view utf8) {
  const auto roman = values::TextEncoding::MacRoman();
  std::string out;
  std::size_t i = 0;
  while (i < utf8.size()) {
    // The UTF-8 lead byte gives the character's length (0xC0 and up 2, 0xE0 and up 3, 0xF0 and up
    // 4, otherwise 1), so each character is encoded on its own; a stray continuation byte counts
    // as one.
    std::size_t n = 1;
    const auto lead = static_cast<unsigned char>(utf8[i]);
    if (lead >= 0xF0)
      n = 4;
    else if (lead >= 0xE0)
      n = 3;
    else if (lead >= 0xC0)
      n = 2;
    // A character cut short at the end of the text takes only the bytes left.
    if (i + n > utf8.size()) n = utf8.size() - i;
    auto one = values::EncodeText(utf8.substr(i, n), roman, '?');
    const std::string piece = one ? *one : std::string("?");
    // Only whole pieces are added, stopping before the total would pass 255, so the result fits a
    // length byte and never ends mid-character.
    if (out.size() + piece.size() > 255) break;
    out += piece;
    i += n;
  }
  return out;
}

}  // namespace

std::optional<std::vector<Resource>> ParseResourceFile(std::string_view b) {
  if (b.size() < kHeaderBytes || b.size() > kMaxResourceFileBytes) return std::nullopt;
  const std::size_t dataOffset = Read32(b, 0), mapOffset = Read32(b, 4);
  const std::size_t dataLength = Read32(b, 8), mapLength = Read32(b, 12);
  // Each length is compared with what remains after its offset, by subtraction, so offset plus
  // length cannot overflow.
  if (dataOffset > b.size() || dataLength > b.size() - dataOffset) return std::nullopt;
  if (mapOffset > b.size() || mapLength > b.size() - mapOffset || mapLength < kMapFixedBytes)
    return std::nullopt;
  const std::string_view data = b.substr(dataOffset, dataLength);
  const std::string_view map = b.substr(mapOffset, mapLength);
  // The type list offset counts from the map's start; the name list offset at 26 is not read,
  // because names are not returned.
  const std::size_t typeListOffset = Read16(map, 24);
  if (typeListOffset + 2 > map.size()) return std::nullopt;
  const std::string_view typeList = map.substr(typeListOffset);
  // The stored value is count - 1; adding one in 16 bits turns 0xFFFF into 0, which the next check
  // answers as an empty file.
  const std::size_t typeCount = static_cast<std::uint16_t>(Read16(typeList, 0) + 1) & 0xFFFF;
  // An empty file stores 0xFFFF (count - 1 of nothing).
  if (Read16(typeList, 0) == 0xFFFF) return std::vector<Resource>{};
  // Each type entry is 8 bytes after the 2-byte count: 3 types need 2 + 24 = 26 bytes of type
  // list.
  if (2 + typeCount * 8 > typeList.size()) return std::nullopt;
  std::vector<Resource> out;
  for (std::size_t t = 0; t < typeCount; ++t) {
    const std::size_t entry = 2 + t * 8;
    const values::FourCharCode type = Read32(typeList, entry);
    const std::size_t count = std::size_t(Read16(typeList, entry + 4)) + 1;
    const std::size_t refOffset = Read16(typeList, entry + 6);
    // The reference list offset counts from the type list's start, as BuildResourceFile writes it,
    // and each reference is 12 bytes.
    if (refOffset > typeList.size() || count * 12 > typeList.size() - refOffset) return std::nullopt;
    for (std::size_t r = 0; r < count; ++r) {
      const std::size_t ref = refOffset + r * 12;
      const auto id = static_cast<std::int16_t>(Read16(typeList, ref));
      // The name offset (bytes 2-3) and attributes (byte 4) are skipped; the 24-bit offset at byte
      // 5 points to a 32-bit length in the data area, followed by that many bytes.
      const std::size_t at = Read24(typeList, ref + 5);
      if (at > data.size() || data.size() - at < 4) return std::nullopt;
      const std::size_t length = Read32(data, at);
      // The length is measured against what follows the length field, so a value near 2^32 is
      // refused rather than wrapping.
      if (length > data.size() - at - 4) return std::nullopt;
      out.push_back({type, id, std::string(data.substr(at + 4, length))});
    }
  }
  return out;
}

std::string BuildResourceFile(const std::vector<Resource>& resources) {
  // Types in order of first appearance, resources of a type in the order given.
  std::vector<values::FourCharCode> types;
  // The std::map groups resources by type while `types` keeps the order in which types first
  // appear.
  std::map<values::FourCharCode, std::vector<const Resource*>> byType;
  for (const Resource& r : resources) {
    if (!byType.count(r.type)) types.push_back(r.type);
    byType[r.type].push_back(&r);
  }
  std::string data;
  std::map<const Resource*, std::uint32_t> dataAt;
  for (values::FourCharCode t : types) {
    for (const Resource* r : byType[t]) {
      // The offset is recorded for the resource's reference; the data area is laid out in the same
      // order the reference lists use.
      dataAt[r] = static_cast<std::uint32_t>(data.size());
      Put32(data, static_cast<std::uint32_t>(r->data.size()));
      data += r->data;
    }
  }
  std::string typeList;
  Put16(typeList, static_cast<std::uint16_t>(types.size() - 1));  // 0xFFFF when empty
  // Reference lists start after the count and all type entries: with 2 types the first starts at 2
  // + 16 = 18, and if it has 3 references the second starts at 18 + 36 = 54.
  std::size_t refAt = 2 + types.size() * 8;
  for (values::FourCharCode t : types) {
    Put32(typeList, t);
    Put16(typeList, static_cast<std::uint16_t>(byType[t].size() - 1));
    Put16(typeList, static_cast<std::uint16_t>(refAt));
    refAt += byType[t].size() * 12;
  }
  for (values::FourCharCode t : types) {
    for (const Resource* r : byType[t]) {
      Put16(typeList, static_cast<std::uint16_t>(r->id));
      // The name offset -1 means no name, so the name list stays empty.
      Put16(typeList, 0xFFFF);
      const std::uint32_t at = dataAt[r];
      typeList.push_back(0);  // attributes
      typeList.push_back(static_cast<char>((at >> 16) & 0xFF));
      typeList.push_back(static_cast<char>((at >> 8) & 0xFF));
      typeList.push_back(static_cast<char>(at & 0xFF));
      Put32(typeList, 0);
    }
  }
  std::string map(kMapFixedBytes, '\0');
  // Bytes 24-25 put the type list at 28, right after the fixed part; bytes 26-27 put the name list
  // at the map's end, since no names are written.
  map[24] = 0;
  map[25] = static_cast<char>(kMapFixedBytes);
  const std::size_t nameListOffset = kMapFixedBytes + typeList.size();
  map[26] = static_cast<char>((nameListOffset >> 8) & 0xFF);
  map[27] = static_cast<char>(nameListOffset & 0xFF);
  map += typeList;

  // The data area starts at kDataStart, with zeros between the header and it.
  std::string out(kDataStart, '\0');
  const std::uint32_t mapOffset = static_cast<std::uint32_t>(kDataStart + data.size());
  // The same four fields go at the start of the file and of the map; map.size() is read after the
  // type list is appended, so it is the full map length.
  for (std::string* header : {&out, &map}) {
    Set32(*header, 0, static_cast<std::uint32_t>(kDataStart));
    Set32(*header, 4, mapOffset);
    Set32(*header, 8, static_cast<std::uint32_t>(data.size()));
    Set32(*header, 12, static_cast<std::uint32_t>(map.size()));
  }
  return out + data + map;
}

std::optional<std::vector<Resource>> ReadResourceFile(const std::string& path) {
  // Opening non-blocking keeps opening a FIFO or device from waiting; fstat then refuses anything
  // that is not a regular file.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::string bytes;
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && std::size_t(st.st_size) <= kMaxResourceFileBytes;
  char buf[65536];
  while (ok) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    // An interrupted read is retried; any other error, or the file growing past the limit while it
    // is read, fails the whole read.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    bytes.append(buf, static_cast<std::size_t>(n));
    ok = bytes.size() <= kMaxResourceFileBytes;
  }
  ::close(fd);
  if (!ok) return std::nullopt;
  return ParseResourceFile(bytes);
}

ReplaceOutcome WriteResourceFile(const std::string& path, const std::vector<Resource>& resources) {
  return ReplaceFile(FileRef(path), std::string_view(BuildResourceFile(resources)),
                     ReplaceOptions{.mode = 0644});
}

// Each string is a length byte followed by its bytes; a count promising more strings than the data
// holds, or a length running past the end, gives no value. Bytes after the last string are
// ignored.
std::optional<std::vector<std::string>> ParseStringList(std::string_view data) {
  if (data.size() < 2) return std::nullopt;
  const std::size_t count = Read16(data, 0);
  std::vector<std::string> out;
  std::size_t at = 2;
  const auto roman = values::TextEncoding::MacRoman();
  for (std::size_t i = 0; i < count; ++i) {
    if (at >= data.size()) return std::nullopt;
    const std::size_t n = std::uint8_t(data[at]);
    if (n > data.size() - at - 1) return std::nullopt;
    auto text = values::DecodeText(data.substr(at + 1, n), roman);
    // When decoding fails, the raw bytes are kept as they are.
    out.push_back(text ? *text : std::string(data.substr(at + 1, n)));
    at += 1 + n;
  }
  return out;
}

std::string BuildStringList(const std::vector<std::string>& strings) {
  std::string out;
  // The count and the loop are both capped at 0xFFFF, so the count always matches the strings
  // written.
  Put16(out, static_cast<std::uint16_t>(std::min<std::size_t>(strings.size(), 0xFFFF)));
  for (std::size_t i = 0; i < strings.size() && i < 0xFFFF; ++i) {
    const std::string roman = EncodeRoman(strings[i]);
    out.push_back(static_cast<char>(roman.size()));
    out += roman;
  }
  return out;
}

// Returns the first match in vector order, as a pointer into `resources`.
const Resource* FindResource(const std::vector<Resource>& resources, values::FourCharCode type,
                             std::int16_t id) {
  for (const Resource& r : resources) {
    if (r.type == type && r.id == id) return &r;
  }
  return nullptr;
}

}  // namespace files
