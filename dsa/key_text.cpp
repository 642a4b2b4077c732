// SPDX-License-Identifier: ISC
#include "dsa/key_text.h"

#include <cstring>

#include "hash/sha256.h"

namespace {

constexpr const char* kNames = "pqgyx";
constexpr std::string_view kPemBegin = "-----BEGIN ENCRYPTED PRIVATE KEY-----";
constexpr std::string_view kPemEnd = "-----END ENCRYPTED PRIVATE KEY-----";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view SkipBlanks(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && IsBlank(s[i])) ++i;
  return s.substr(i);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Null when the comment text (after its '#') is tabs and well-formed UTF-8
// without control characters (C0, DEL, C1); else what is wrong with it.
const char* CommentFault(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      if ((lead < 0x20 && lead != '\t') || lead == 0x7F) return "a comment holds a control character";
      ++i;
      continue;
    }
    size_t length;
    uint32_t code, minimum;
    if ((lead & 0xE0) == 0xC0) {
      length = 2, code = lead & 0x1Fu, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3, code = lead & 0x0Fu, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4, code = lead & 0x07u, minimum = 0x10000;
    } else {
      return "a comment is not valid UTF-8";
    }
    if (text.size() - i < length) return "a comment is not valid UTF-8";
    for (size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return "a comment is not valid UTF-8";
      code = code << 6 | (next & 0x3Fu);
    }
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return "a comment is not valid UTF-8";
    if (code <= 0x9F) return "a comment holds a control character";
    i += length;
  }
  return nullptr;
}

bool IsBase64Line(std::string_view line) {
  if (line.empty() || line.size() > 76) return false;
  for (const char c : line) {
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
          c == '=')) {
      return false;
    }
  }
  return true;
}

// Stores the digits (already checked) into limbs and their significant bits
// into bits; a number too wide for n limbs keeps zero limbs.
void StoreHex(std::string_view hex, Limb* limbs, int n, int& bits) {
  while (hex.size() > 1 && hex[0] == '0') hex.remove_prefix(1);
  const int top = HexDigit(hex[0]);
  bits = top == 0 ? 0 : 4 * static_cast<int>(hex.size() - 1) + (32 - __builtin_clz(static_cast<unsigned>(top)));
  std::memset(limbs, 0, sizeof(Limb) * static_cast<size_t>(n));
  if (bits > 16 * n) return;
  for (size_t i = 0; i < hex.size(); ++i) {
    const size_t nibble = hex.size() - 1 - i;
    limbs[nibble / 4] = static_cast<Limb>(limbs[nibble / 4] | HexDigit(hex[i]) << (4 * (nibble % 4)));
  }
}

// The reader's state over one text: where it is, what it has seen.
class Reader {
 public:
  Reader(std::string_view origin, KeyNumbers& numbers, std::string& error)
      : origin_(origin), numbers_(numbers), error_(error) {}

  bool Read(std::string_view text) {
    if (text.size() > kMaxKeyText) return Refuse(0, "too long for a key file (over 64 KiB)");
    const char* const begin = text.data();
    for (int line_number = 1; !text.empty(); ++line_number) {
      const size_t end = text.find('\n');
      std::string_view line = text.substr(0, end);
      const size_t line_offset = static_cast<size_t>(line.data() - begin);
      text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
      if (!line.empty() && line.back() == '\r' && end != std::string_view::npos) line.remove_suffix(1);
      if (line.find('\r') != std::string_view::npos) {
        return Refuse(line_number, "a carriage return that does not end the line");
      }
      if (!Line(line, line_number, begin + line_offset)) return false;
    }
    if (in_pem_) return Refuse(0, "the encrypted key has no END line");
    if (pem_seen_) {
      numbers_.form = KeyForm::kEncrypted;
      return true;
    }
    for (int i = 0; i < 4; ++i) {
      if (!seen_[i]) return Refuse(0, (std::string("no '") + kNames[i] + " = hex' line").c_str());
    }
    numbers_.form = seen_[4] ? KeyForm::kPrivate : KeyForm::kPublic;
    return true;
  }

 private:
  bool Refuse(int line_number, const char* reason) {
    SetKeyRefusal(error_, origin_, line_number, reason);
    return false;
  }

  bool Line(std::string_view line, int line_number, const char* start) {
    if (in_pem_) {
      if (line == kPemEnd) {
        in_pem_ = false;
        numbers_.pem = std::string_view(pem_start_, static_cast<size_t>(start - pem_start_) + line.size());
        return true;
      }
      return IsBase64Line(line) || Refuse(line_number, "neither base64 nor the END line of the encrypted key");
    }
    if (line == kPemBegin) {
      if (pem_seen_ || numbers_seen_) return Refuse(line_number, "a second key in the file");
      in_pem_ = pem_seen_ = true;
      pem_start_ = start;
      return true;
    }
    line = SkipBlanks(line);
    if (line.empty()) return true;
    if (line[0] == '#') {
      const char* fault = CommentFault(line.substr(1));
      return fault == nullptr || Refuse(line_number, fault);
    }
    return NumberLine(line, line_number);
  }

  bool NumberLine(std::string_view line, int line_number) {
    const char* const name_position = std::strchr(kNames, line[0]);
    std::string_view rest = SkipBlanks(line.substr(1));
    if (name_position == nullptr || line[0] == '\0' || rest.empty() || rest[0] != '=') {
      return Refuse(line_number, "neither 'name = hex' for p, q, g, y or x, nor a comment, nor blank");
    }
    const auto index = static_cast<size_t>(name_position - kNames);
    rest = SkipBlanks(rest.substr(1));
    size_t digits = 0;
    while (digits < rest.size() && HexDigit(rest[digits]) >= 0) ++digits;
    const std::string_view hex = rest.substr(0, digits);
    rest = SkipBlanks(rest.substr(digits));
    const std::string quoted = std::string("'") + line[0] + "'";
    if (hex.empty() || (!rest.empty() && rest[0] != '#')) {
      return Refuse(line_number, (quoted + " is not a hexadecimal number").c_str());
    }
    if (digits > kMaxKeyDigits) return Refuse(line_number, (quoted + " has more than 1024 digits").c_str());
    if (!rest.empty()) {
      if (const char* fault = CommentFault(rest.substr(1))) return Refuse(line_number, fault);
    }
    if (pem_seen_) return Refuse(line_number, "a second key in the file");
    if (seen_[index]) return Refuse(line_number, (quoted + " given twice").c_str());
    seen_[index] = numbers_seen_ = true;
    Limb* const targets[5] = {numbers_.p, numbers_.q, numbers_.g, numbers_.y, numbers_.x};
    const int sizes[5] = {kPLimbs, kQLimbs, kPLimbs, kPLimbs, kQLimbs};
    StoreHex(hex, targets[index], sizes[index], numbers_.bits[index]);
    return true;
  }

  std::string_view origin_;
  KeyNumbers& numbers_;
  std::string& error_;
  bool seen_[5] = {};
  bool numbers_seen_ = false, pem_seen_ = false, in_pem_ = false;
  const char* pem_start_ = nullptr;
};

// Upper-case hex of n limbs: whole bytes, or (canonical) no leading zeros.
void AppendHex(std::string& out, const Limb* limbs, int n, bool whole_bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  int top = 4 * n - 1;
  while (top > 0 && ((limbs[top / 4] >> (4 * (top % 4))) & 15) == 0) --top;
  if (whole_bytes && top % 2 == 0) ++top;
  for (int nibble = top; nibble >= 0; --nibble) out += kDigits[(limbs[nibble / 4] >> (4 * (nibble % 4))) & 15];
}

}  // namespace

void SetKeyRefusal(std::string& out, std::string_view origin, int line, std::string_view reason) {
  out.assign(origin);
  if (line > 0) out.append(origin.empty() ? "line " : ":").append(std::to_string(line));
  if (!out.empty()) out.append(": ");
  out.append(reason);
}

KeyNumbers::~KeyNumbers() {
  volatile Limb* secret = x;
  for (int i = 0; i < kQLimbs; ++i) secret[i] = 0;
}

bool ReadKeyText(std::string_view text, std::string_view origin, KeyNumbers& numbers, std::string& error) {
  return Reader(origin, numbers, error).Read(text);
}

void KeyIdOf(const KeyNumbers& numbers, char id[17]) {
  std::string canonical;
  const Limb* const values[4] = {numbers.p, numbers.q, numbers.g, numbers.y};
  for (int i = 0; i < 4; ++i) {
    canonical += kNames[i];
    canonical += '=';
    AppendHex(canonical, values[i], i == 1 ? kQLimbs : kPLimbs, false);
    canonical += '\n';
  }
  uint8_t digest[32];
  Sha256Digest(reinterpret_cast<const uint8_t*>(canonical.data()), static_cast<uint32_t>(canonical.size()), digest);
  static const char kDigits[] = "0123456789abcdef";
  for (int i = 0; i < 8; ++i) {
    id[2 * i] = kDigits[digest[i] >> 4];
    id[2 * i + 1] = kDigits[digest[i] & 15];
  }
  id[16] = '\0';
}

void WriteKeyText(const KeyNumbers& numbers, KeyForm form, std::string& out) {
  char id[17];
  KeyIdOf(numbers, id);
  const bool with_x = form == KeyForm::kPrivate;
  out.append(with_x ? "# signtool private key " : "# signtool public key ").append(id);
  out.append(with_x ? ": DSA, 512-bit p, 160-bit q.  Keep it secret.\n" : ": DSA, 512-bit p, 160-bit q.\n");
  out.append("# Numbers are big-endian hexadecimal.\n");
  const Limb* const values[5] = {numbers.p, numbers.q, numbers.g, numbers.x, numbers.y};
  const char names[] = "pqgxy";
  for (int i = 0; i < 5; ++i) {
    if (i == 3 && !with_x) continue;
    out.append(1, names[i]).append(" = ");
    AppendHex(out, values[i], i == 1 || i == 3 ? kQLimbs : kPLimbs, true);
    out.append("\n");
  }
}
