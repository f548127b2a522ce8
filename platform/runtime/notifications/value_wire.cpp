/*
 * Binary encoding of values::Value for notification datagrams. Each value is one tag byte followed
 * by its payload; integers are little-endian, string lengths and element counts are 32-bit, and
 * numbers carry their kind byte plus 64 bits. Read mirrors AppendValue case by case and returns
 * nullopt for truncated, unknown or too deeply nested input, so a bad message is rejected whole.
 */
#include "platform/runtime/notifications/value_wire.h"

#include <cstdint>
#include <cstring>

namespace runtime::wire {

namespace {

// These values are the bytes on the wire; reordering them breaks exchange between processes built
// with different orders.
enum Tag : std::uint8_t { kNull, kFalse, kTrue, kNumber, kString, kDate, kData, kArray, kDictionary, kSet };
// Bounds recursion so a deeply nested message is refused rather than recursing without limit.
constexpr int kMaxDepth = 64;

void AppendU32(std::string& out, std::uint32_t v) {
  // Low byte first: 0x01020304 is written as 04 03 02 01.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void AppendU64(std::string& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void AppendDouble(std::string& out, double d) {
  std::uint64_t bits;
  // The exact bit pattern is copied, so NaN payloads and the sign of zero survive.
  std::memcpy(&bits, &d, sizeof bits);
  AppendU64(out, bits);
}

bool ReadU8(std::string_view in, std::size_t& pos, std::uint8_t& v) {
  // Each reader checks bounds before reading, so pos never passes in.size().
  if (pos + 1 > in.size()) return false;
  v = static_cast<std::uint8_t>(in[pos++]);
  return true;
}

bool ReadU32(std::string_view in, std::size_t& pos, std::uint32_t& v) {
  if (pos + 4 > in.size()) return false;
  v = 0;
  for (int i = 0; i < 4; ++i) v |= std::uint32_t{static_cast<std::uint8_t>(in[pos + i])} << (8 * i);
  pos += 4;
  return true;
}

bool ReadU64(std::string_view in, std::size_t& pos, std::uint64_t& v) {
  if (pos + 8 > in.size()) return false;
  v = 0;
  for (int i = 0; i < 8; ++i) v |= std::uint64_t{static_cast<std::uint8_t>(in[pos + i])} << (8 * i);
  pos += 8;
  return true;
}

bool ReadDouble(std::string_view in, std::size_t& pos, double& d) {
  std::uint64_t bits;
  if (!ReadU64(in, pos, bits)) return false;
  std::memcpy(&d, &bits, sizeof d);
  return true;
}

std::optional<values::Value> Read(std::string_view in, std::size_t& pos, int depth) {
  // The top-level value has depth 0, so a value inside its 65th enclosing container is refused.
  if (depth > kMaxDepth) return std::nullopt;
  std::uint8_t tag;
  if (!ReadU8(in, pos, tag)) return std::nullopt;
  switch (tag) {
    case kNull:
      return values::Value();
    case kFalse:
      return values::Value(false);
    case kTrue:
      return values::Value(true);
    case kNumber: {
      std::uint8_t kind;
      std::uint64_t bits;
      if (!ReadU8(in, pos, kind) || !ReadU64(in, pos, bits)) return std::nullopt;
      values::Number n;
      // Any kind byte above kFloat64's value is refused before the cast.
      if (kind > static_cast<std::uint8_t>(values::Number::Kind::kFloat64)) return std::nullopt;
      n.kind = static_cast<values::Number::Kind>(kind);
      // The 64 bits are read as the writer wrote them: unsigned, a double's bit pattern for real
      // kinds, otherwise a two's-complement signed integer.
      if (n.kind == values::Number::Kind::kUInt64) {
        n.u = bits;
      } else if (n.IsReal()) {
        std::memcpy(&n.d, &bits, sizeof n.d);
      } else {
        n.i = static_cast<std::int64_t>(bits);
      }
      return values::Value(n);
    }
    case kString: {
      auto s = ReadString(in, pos);
      if (!s) return std::nullopt;
      return values::Value(std::move(*s));
    }
    case kDate: {
      double d;
      if (!ReadDouble(in, pos, d)) return std::nullopt;
      return values::Value(values::Date{d});
    }
    case kData: {
      auto s = ReadString(in, pos);
      if (!s) return std::nullopt;
      // Data uses the same length-prefixed form as strings.
      return values::Value(values::Data{values::Bytes(s->begin(), s->end())});
    }
    case kArray:
    case kSet: {
      std::uint32_t count;
      // Every element needs at least its tag byte, so a count larger than the bytes left cannot be
      // met; refusing it up front keeps a count like 0xFFFFFFFF from looping.
      if (!ReadU32(in, pos, count) || count > in.size() - pos) return std::nullopt;
      values::Array items;
      for (std::uint32_t i = 0; i < count; ++i) {
        auto v = Read(in, pos, depth + 1);
        if (!v) return std::nullopt;
        items.push_back(std::move(*v));
      }
      if (tag == kArray) return values::Value(std::move(items));
      values::Set set;
      // A set travels as its members' array under the kSet tag and is rebuilt here.
      for (auto& v : items) set.Add(std::move(v));
      return values::Value(std::move(set));
    }
    case kDictionary: {
      std::uint32_t count;
      // Each entry needs at least four bytes of key length, so the same bound holds.
      if (!ReadU32(in, pos, count) || count > in.size() - pos) return std::nullopt;
      values::Dictionary dict;
      for (std::uint32_t i = 0; i < count; ++i) {
        auto key = ReadString(in, pos);
        if (!key) return std::nullopt;
        auto v = Read(in, pos, depth + 1);
        if (!v) return std::nullopt;
        // With a repeated key the later value wins.
        dict.insert_or_assign(std::move(*key), std::move(*v));
      }
      return values::Value(std::move(dict));
    }
    default:
      return std::nullopt;
  }
}

}  // namespace

void AppendString(std::string& out, std::string_view s) {
  AppendU32(out, static_cast<std::uint32_t>(s.size()));
  out.append(s);
}

void AppendValue(std::string& out, const values::Value& value) {
  switch (value.type()) {
    case values::Type::kNull:
      out.push_back(static_cast<char>(kNull));
      break;
    case values::Type::kBool:
      // A bool's value lives in its tag; no payload follows.
      out.push_back(static_cast<char>(*value.AsBool() ? kTrue : kFalse));
      break;
    case values::Type::kNumber: {
      const values::Number& n = *value.AsNumber();
      out.push_back(static_cast<char>(kNumber));
      out.push_back(static_cast<char>(n.kind));
      if (n.kind == values::Number::Kind::kUInt64) {
        AppendU64(out, n.u);
      } else if (n.IsReal()) {
        AppendDouble(out, n.d);
      } else {
        AppendU64(out, static_cast<std::uint64_t>(n.i));
      }
      break;
    }
    case values::Type::kString:
      out.push_back(static_cast<char>(kString));
      AppendString(out, *value.AsString());
      break;
    case values::Type::kDate:
      out.push_back(static_cast<char>(kDate));
      AppendDouble(out, value.AsDate()->seconds);
      break;
    case values::Type::kData: {
      const auto& bytes = value.AsData()->bytes;
      out.push_back(static_cast<char>(kData));
      AppendString(out, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
      break;
    }
    case values::Type::kArray:
    case values::Type::kSet: {
      const values::Array& items = value.IsArray() ? *value.AsArray() : value.AsSet()->members;
      out.push_back(static_cast<char>(value.IsArray() ? kArray : kSet));
      AppendU32(out, static_cast<std::uint32_t>(items.size()));
      for (auto& v : items) AppendValue(out, v);
      break;
    }
    case values::Type::kDictionary: {
      const values::Dictionary& dict = *value.AsDictionary();
      out.push_back(static_cast<char>(kDictionary));
      AppendU32(out, static_cast<std::uint32_t>(dict.size()));
      for (auto& [k, v] : dict) {
        AppendString(out, k);
        AppendValue(out, v);
      }
      break;
    }
  }
}

std::optional<values::Value> ReadValue(std::string_view in, std::size_t& pos) {
  return Read(in, pos, 0);
}

std::optional<std::string> ReadString(std::string_view in, std::size_t& pos) {
  std::uint32_t len;
  // ReadU32 succeeded, so pos is at most in.size() and the subtraction cannot wrap; with 10 bytes
  // and pos 4, len may be at most 6.
  if (!ReadU32(in, pos, len) || len > in.size() - pos) return std::nullopt;
  std::string s(in.substr(pos, len));
  pos += len;
  return s;
}

}  // namespace runtime::wire
