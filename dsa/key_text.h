// SPDX-License-Identifier: ISC
// The one reader and the one writer of key text.  signtool, the library, the
// Python package and the build all read key files here, so that no two of
// them can take one file for two different keys.
//
// The grammar (man/signtool.1 states it for users):
//   - at most 64 KiB; lines end in LF or CR LF, the last may have neither;
//   - a line is blank (spaces and tabs only), a comment, a number line, or
//     part of an encrypted key's PEM block;
//   - a comment starts with '#' after optional spaces and tabs and holds tabs
//     and well-formed UTF-8 characters other than control characters;
//   - a number line is NAME = HEX: NAME one of p, q, g, y and (in a private
//     key) x, spaces and tabs around '=' and after HEX, HEX 1 to 1024 digits
//     in either case, leading zeros allowed, then optionally a comment;
//   - p, q, g and y each once, x at most once;
//   - an encrypted private key is its "-----BEGIN ENCRYPTED PRIVATE KEY-----"
//     line, base64 lines and its END line, with only comments and blank lines
//     around it.
// Every byte outside the grammar refuses the text; nothing is skipped.
#pragma once

#include <string>
#include <string_view>

#include "dsa/public_key.h"

enum class KeyForm { kPublic, kPrivate, kEncrypted };

// The numbers of a key as written: p, q, g, y and, in a plain private key,
// x.  bits[] counts each one's significant bits (p, q, g, y, x); a number
// wider than its limbs keeps its bit count and zero limbs, so that the size
// rules refuse it.  x is wiped when the value goes.
struct KeyNumbers {
  Limb p[kPLimbs] = {}, q[kQLimbs] = {}, g[kPLimbs] = {}, y[kPLimbs] = {}, x[kQLimbs] = {};
  int bits[5] = {};
  KeyForm form = KeyForm::kPublic;
  std::string_view pem;  // kEncrypted: the PEM block, BEGIN line through END line
  KeyNumbers() = default;
  KeyNumbers(const KeyNumbers&) = delete;
  KeyNumbers& operator=(const KeyNumbers&) = delete;
  ~KeyNumbers();
};

inline constexpr size_t kMaxKeyText = 64 * 1024;
inline constexpr size_t kMaxKeyDigits = 1024;

// Sets out to one line of refusal: "ORIGIN:LINE: reason", "ORIGIN: reason"
// without a line; with an empty origin (the caller names the file)
// "line LINE: reason" or the reason alone.
void SetKeyRefusal(std::string& out, std::string_view origin, int line, std::string_view reason);

// Reads text by the grammar above into numbers.  On refusal returns false
// and sets error by SetKeyRefusal, without a line for what no one line holds
// (a missing number, the size).  Reads only; checks
// none of the key rules (dsa/key_rules.h).
bool ReadKeyText(std::string_view text, std::string_view origin, KeyNumbers& numbers, std::string& error);

// Appends the text of a key file for numbers that met the key rules: the
// comment header, its first line stating the ID, then p, q, g, (x,) y in
// upper-case hex of whole bytes.  With form kPrivate x is written too.
void WriteKeyText(const KeyNumbers& numbers, KeyForm form, std::string& out);

// The key ID, the same for a key's private and public file: the first 16
// hex digits of the SHA-256 of "p=P\nq=Q\ng=G\ny=Y\n", each number in
// upper-case hex without leading zeros.  id gets 16 digits and a NUL.
void KeyIdOf(const KeyNumbers& numbers, char id[17]);
