// SPDX-License-Identifier: ISC
#include "signtool/dsa_keys.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "hash/sha0.h"

namespace signtool {
namespace {

struct CtxFree {
  void operator()(BN_CTX* ctx) const { BN_CTX_free(ctx); }
};
using BnCtx = std::unique_ptr<BN_CTX, CtxFree>;

Bn NewBn() { return Bn(BN_new()); }
Bn CopyBn(const BIGNUM* a) { return Bn(BN_dup(a)); }

std::string_view Trim(std::string_view s) {
  const char* ws = " \t\r\n\f\v";
  const size_t first = s.find_first_not_of(ws);
  if (first == std::string_view::npos) return {};
  const size_t last = s.find_last_not_of(ws);
  return s.substr(first, last - first + 1);
}

bool IsHex(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// True when a is 1 < a < p and a^q = 1 mod p: a generates the order-q subgroup.
bool HasOrderQ(const BIGNUM* a, const BIGNUM* p, const BIGNUM* q, BN_CTX* ctx) {
  if (BN_cmp(a, BN_value_one()) <= 0 || BN_cmp(a, p) >= 0) return false;
  Bn t = NewBn();
  return BN_mod_exp(t.get(), a, q, p, ctx) == 1 && BN_is_one(t.get());
}

bool IsPrime(const BIGNUM* n, BN_CTX* ctx) { return BN_check_prime(n, ctx, nullptr) == 1; }

// signcheck takes its result out of Montgomery form with 512-bit steps that
// keep no carry past the top limb; that is exact only while p stays below
// 2^512 - 2^496, that is while p's top 16 bits are not all set.
bool FitsCheckerReduction(const BIGNUM* p) {
  Bn top = NewBn();
  BN_rshift(top.get(), p, kPrimePBits - 16);
  return BN_get_word(top.get()) != 0xFFFF;
}

std::string Hex(const BIGNUM* n) {
  char* text = BN_bn2hex(n);
  std::string s(text);
  OPENSSL_clear_free(text, s.size());
  return s;
}

}  // namespace

bool ParseKey(std::string_view text, const std::string& origin, KeyKind kind, DsaKey& key, std::string& error) {
  static const char* const kNames[] = {"p", "q", "g", "x", "y"};
  Bn values[5];
  int line_number = 0;
  while (!text.empty()) {
    const size_t eol = text.find('\n');
    std::string_view line = text.substr(0, eol);
    text = eol == std::string_view::npos ? std::string_view{} : text.substr(eol + 1);
    ++line_number;
    if (const size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    line = Trim(line);
    if (line.empty()) continue;
    const std::string where = origin + ":" + std::to_string(line_number);
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
      error = where + ": expected 'name = hex'";
      return false;
    }
    const std::string_view name = Trim(line.substr(0, eq));
    Secret hex;  // x's digits are the private number itself
    hex.text = Trim(line.substr(eq + 1));
    const std::string& value = hex.text;
    int index = -1;
    for (int i = 0; i < 5; ++i) {
      if (name == kNames[i]) index = i;
    }
    if (index < 0) {
      error = where + ": unknown name '" + std::string(name) + "' (expected p, q, g, x or y)";
      return false;
    }
    if (values[index]) {
      error = where + ": '" + std::string(name) + "' given twice";
      return false;
    }
    if (!IsHex(value) || value.size() > 1024) {
      error = where + ": '" + std::string(name) + "' is not a hexadecimal number";
      return false;
    }
    BIGNUM* bn = nullptr;
    if (BN_hex2bn(&bn, value.c_str()) == 0) {
      error = where + ": cannot read '" + std::string(name) + "'";
      return false;
    }
    values[index].reset(bn);
  }
  for (int i = 0; i < 5; ++i) {
    if (i == 3 && kind == KeyKind::kPublic) continue;
    if (!values[i]) {
      error = origin + ": no '" + kNames[i] + "' line" + (i == 3 ? " (a private key file is needed here)" : "");
      return false;
    }
  }
  key.p = std::move(values[0]);
  key.q = std::move(values[1]);
  key.g = std::move(values[2]);
  key.x = kind == KeyKind::kPrivate ? std::move(values[3]) : nullptr;
  key.y = std::move(values[4]);
  return CheckKey(key, error) || (error = origin + ": " + error, false);
}

bool ReadWholeFile(const std::string& path, std::string& content, std::string& error, size_t max_size) {
  const bool standard_input = path == "-";
  const std::string name = standard_input ? "standard input" : path;
  const int fd = standard_input ? 0 : open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot read " + name + ": " + std::strerror(errno);
    return false;
  }
  content.clear();
  std::string failure;
  try {
    // A regular file's size is known: one allocation, and a file too large
    // for memory fails before anything is read.
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
        static_cast<unsigned long long>(st.st_size) <= max_size) {
      content.reserve(static_cast<size_t>(st.st_size));
    }
    char buffer[65536];
    for (;;) {
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        failure = std::strerror(errno);
        break;
      }
      if (n == 0) break;
      if (static_cast<size_t>(n) > max_size - content.size()) {
        failure = "larger than " + std::to_string(max_size / 1024) + " KiB";
        break;
      }
      content.append(buffer, static_cast<size_t>(n));
    }
  } catch (const std::bad_alloc&) {
    failure = "not enough memory for its content";
  } catch (const std::length_error&) {
    failure = "not enough memory for its content";
  }
  if (!standard_input) close(fd);
  if (!failure.empty()) {
    std::string().swap(content);
    error = "cannot read " + name + ": " + failure;
    return false;
  }
  return true;
}

namespace {

constexpr std::string_view kEncryptedKeyBegin = "-----BEGIN ENCRYPTED PRIVATE KEY-----";
constexpr uint64_t kScryptN = uint64_t{1} << 14;
constexpr uint64_t kScryptR = 8;
constexpr uint64_t kScryptP = 1;

struct PkeyFree {
  void operator()(EVP_PKEY* pkey) const { EVP_PKEY_free(pkey); }
};
struct PkeyCtxFree {
  void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};
struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
struct P8InfoFree {
  void operator()(PKCS8_PRIV_KEY_INFO* info) const { PKCS8_PRIV_KEY_INFO_free(info); }
};
struct X509SigFree {
  void operator()(X509_SIG* sig) const { X509_SIG_free(sig); }
};
struct ParamBldFree {
  void operator()(OSSL_PARAM_BLD* bld) const { OSSL_PARAM_BLD_free(bld); }
};
struct ParamFree {
  void operator()(OSSL_PARAM* params) const { OSSL_PARAM_free(params); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using Bio = std::unique_ptr<BIO, BioFree>;

Pkey ToPkey(const DsaKey& key) {
  const std::unique_ptr<OSSL_PARAM_BLD, ParamBldFree> bld(OSSL_PARAM_BLD_new());
  if (!bld || OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_FFC_P, key.p.get()) != 1 ||
      OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_FFC_Q, key.q.get()) != 1 ||
      OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_FFC_G, key.g.get()) != 1 ||
      OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, key.y.get()) != 1 ||
      OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_PRIV_KEY, key.x.get()) != 1) {
    return nullptr;
  }
  const std::unique_ptr<OSSL_PARAM, ParamFree> params(OSSL_PARAM_BLD_to_param(bld.get()));
  const std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "DSA", nullptr));
  EVP_PKEY* pkey = nullptr;
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
      EVP_PKEY_fromdata(ctx.get(), &pkey, EVP_PKEY_KEYPAIR, params.get()) != 1) {
    return nullptr;
  }
  return Pkey(pkey);
}

bool FromPkey(const EVP_PKEY* pkey, DsaKey& key) {
  if (EVP_PKEY_is_a(pkey, "DSA") != 1) return false;
  const char* const names[] = {OSSL_PKEY_PARAM_FFC_P, OSSL_PKEY_PARAM_FFC_Q, OSSL_PKEY_PARAM_FFC_G,
                               OSSL_PKEY_PARAM_PUB_KEY, OSSL_PKEY_PARAM_PRIV_KEY};
  Bn* const targets[] = {&key.p, &key.q, &key.g, &key.y, &key.x};
  for (int i = 0; i < 5; ++i) {
    BIGNUM* value = nullptr;
    if (EVP_PKEY_get_bn_param(pkey, names[i], &value) != 1) return false;
    targets[i]->reset(value);
  }
  return true;
}

// Decrypts an encrypted PKCS#8 PEM key.  A structure that does not parse and
// a passphrase that does not decrypt get messages of their own.
bool ParseEncryptedKey(const Secret& text, const std::string& origin, KeyKind kind,
                       const PassphraseSource* passphrase_source, DsaKey& key, std::string& error) {
  const Bio bio(BIO_new_mem_buf(text.text.data(), static_cast<int>(text.text.size())));
  const std::unique_ptr<X509_SIG, X509SigFree> encrypted(bio ? PEM_read_bio_PKCS8(bio.get(), nullptr, nullptr, nullptr)
                                                             : nullptr);
  if (!encrypted) {
    error = origin + ": not a valid encrypted private key";
    return false;
  }
  if (passphrase_source == nullptr) {
    error = origin + ": the key is encrypted, and nothing here can ask for its passphrase";
    return false;
  }
  Secret passphrase;
  if (!ReadPassphrase(*passphrase_source, origin, false, passphrase, error)) return false;
  const std::unique_ptr<PKCS8_PRIV_KEY_INFO, P8InfoFree> info(
      PKCS8_decrypt(encrypted.get(), passphrase.text.data(), static_cast<int>(passphrase.text.size())));
  ERR_clear_error();
  if (!info) {
    error = origin + ": wrong passphrase";
    return false;
  }
  const Pkey pkey(EVP_PKCS82PKEY(info.get()));
  if (!pkey || !FromPkey(pkey.get(), key)) {
    error = origin + ": not a DSA private key";
    return false;
  }
  if (kind == KeyKind::kPublic) key.x.reset();
  return CheckKey(key, error) || (error = origin + ": " + error, false);
}

}  // namespace

void Secret::Clear() {
  OPENSSL_cleanse(text.data(), text.capacity());
  text.clear();
}

bool IsEncryptedKeyText(std::string_view text) { return text.find(kEncryptedKeyBegin) != std::string_view::npos; }

std::string StatedKeyId(std::string_view text) {
  constexpr size_t kIdLength = 16;
  for (const std::string_view head : {"# signtool private key ", "# signtool public key "}) {
    if (text.substr(0, head.size()) != head) continue;
    const std::string_view id = text.substr(head.size(), kIdLength);
    if (id.size() == kIdLength && id.find_first_not_of("0123456789abcdef") == std::string_view::npos &&
        text.substr(head.size() + kIdLength, 1) == ":") {
      return std::string(id);
    }
  }
  return {};
}

bool ParseKeyText(const Secret& text, const std::string& origin, KeyKind kind, DsaKey& key, std::string& error,
                  const PassphraseSource* passphrase_source) {
  if (IsEncryptedKeyText(text.text)) return ParseEncryptedKey(text, origin, kind, passphrase_source, key, error);
  return ParseKey(text.text, origin, kind, key, error);
}

bool LoadKey(const std::string& path, KeyKind kind, DsaKey& key, std::string& error,
             const PassphraseSource* passphrase_source) {
  Secret text;
  text.text.reserve(kMaxKeyFileSize);
  if (!ReadWholeFile(path, text.text, error, kMaxKeyFileSize)) {
    error = "key file: " + error;
    return false;
  }
  return ParseKeyText(text, path, kind, key, error, passphrase_source);
}

bool FormatEncryptedKey(const DsaKey& key, const Secret& passphrase, Secret& pem, std::string& error) {
  error = "cannot encrypt the private key";
  const Pkey pkey = ToPkey(key);
  const std::unique_ptr<PKCS8_PRIV_KEY_INFO, P8InfoFree> info(pkey ? EVP_PKEY2PKCS8(pkey.get()) : nullptr);
  X509_ALGOR* algorithm =
      info ? PKCS5_pbe2_set_scrypt(EVP_aes_256_cbc(), nullptr, 0, nullptr, kScryptN, kScryptR, kScryptP) : nullptr;
  if (algorithm == nullptr) return false;
  const std::unique_ptr<X509_SIG, X509SigFree> encrypted(
      PKCS8_set0_pbe(passphrase.text.data(), static_cast<int>(passphrase.text.size()), info.get(), algorithm));
  if (!encrypted) {
    X509_ALGOR_free(algorithm);
    return false;
  }
  const Bio bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_PKCS8(bio.get(), encrypted.get()) != 1) return false;
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  pem.text.reserve(static_cast<size_t>(size) + 256);
  pem.text = "# signtool private key " + KeyId(key) + ": DSA, 512-bit p, 160-bit q, encrypted.\n";
  pem.text.append(data, static_cast<size_t>(size));
  return true;
}

bool CheckKey(const DsaKey& key, std::string& error) {
  BnCtx ctx(BN_CTX_new());
  if (BN_num_bits(key.p.get()) != kPrimePBits) {
    error = "p must have exactly 512 bits";
    return false;
  }
  if (!FitsCheckerReduction(key.p.get())) {
    error = "p must lie below 2^512 - 2^496 (its top 16 bits not all set)";
    return false;
  }
  if (BN_num_bits(key.q.get()) != kPrimeQBits) {
    error = "q must have exactly 160 bits";
    return false;
  }
  if (!IsPrime(key.q.get(), ctx.get())) {
    error = "q is not prime";
    return false;
  }
  if (!IsPrime(key.p.get(), ctx.get())) {
    error = "p is not prime";
    return false;
  }
  Bn p_minus_1 = CopyBn(key.p.get());
  BN_sub_word(p_minus_1.get(), 1);
  Bn rem = NewBn();
  BN_mod(rem.get(), p_minus_1.get(), key.q.get(), ctx.get());
  if (!BN_is_zero(rem.get())) {
    error = "q does not divide p - 1";
    return false;
  }
  if (!HasOrderQ(key.g.get(), key.p.get(), key.q.get(), ctx.get())) {
    error = "g does not have order q";
    return false;
  }
  if (!HasOrderQ(key.y.get(), key.p.get(), key.q.get(), ctx.get())) {
    error = "y does not have order q";
    return false;
  }
  if (key.is_private()) {
    if (BN_is_zero(key.x.get()) || BN_cmp(key.x.get(), key.q.get()) >= 0) {
      error = "x must lie between 1 and q - 1";
      return false;
    }
    Bn gx = NewBn();
    BN_mod_exp(gx.get(), key.g.get(), key.x.get(), key.p.get(), ctx.get());
    if (BN_cmp(gx.get(), key.y.get()) != 0) {
      error = "y is not g^x mod p";
      return false;
    }
  }
  return true;
}

bool GenerateKey(DsaKey& key, std::string& error) {
  BnCtx ctx(BN_CTX_new());
  Bn q = NewBn(), p = NewBn(), g = NewBn(), x = NewBn(), y = NewBn();
  // BN_generate_prime_ex sets the top two bits, so q has exactly 160 bits.
  if (BN_generate_prime_ex(q.get(), kPrimeQBits, 0, nullptr, nullptr, nullptr) != 1) {
    error = "cannot generate q";
    return false;
  }
  // p = c - (c mod 2q) + 1 for random 512-bit c: q | p - 1, and p odd.
  Bn two_q = NewBn(), rem = NewBn();
  BN_lshift1(two_q.get(), q.get());
  for (int tries = 0;; ++tries) {
    if (tries > 100000) {
      error = "cannot find p";
      return false;
    }
    if (BN_priv_rand(p.get(), kPrimePBits, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ANY) != 1) {
      error = "random generator failed";
      return false;
    }
    BN_mod(rem.get(), p.get(), two_q.get(), ctx.get());
    BN_sub(p.get(), p.get(), rem.get());
    BN_add_word(p.get(), 1);
    if (BN_num_bits(p.get()) == kPrimePBits && FitsCheckerReduction(p.get()) && IsPrime(p.get(), ctx.get())) break;
  }
  // g = h^((p - 1) / q) for the first h = 2, 3, ... that does not give 1.
  Bn e = CopyBn(p.get());
  BN_sub_word(e.get(), 1);
  BN_div(e.get(), nullptr, e.get(), q.get(), ctx.get());
  for (BN_ULONG h = 2;; ++h) {
    Bn base = NewBn();
    BN_set_word(base.get(), h);
    BN_mod_exp(g.get(), base.get(), e.get(), p.get(), ctx.get());
    if (!BN_is_one(g.get())) break;
  }
  do {
    if (BN_priv_rand_range(x.get(), q.get()) != 1) {
      error = "random generator failed";
      return false;
    }
  } while (BN_is_zero(x.get()));
  BN_mod_exp(y.get(), g.get(), x.get(), p.get(), ctx.get());
  key.p = std::move(p);
  key.q = std::move(q);
  key.g = std::move(g);
  key.x = std::move(x);
  key.y = std::move(y);
  return CheckKey(key, error);
}

std::string FormatKey(const DsaKey& key, KeyKind kind) {
  std::string out;
  out.reserve(4096);  // never moved once x is in it: no stray copy of it
  if (kind == KeyKind::kPrivate) {
    out += "# signtool private key " + KeyId(key) + ": DSA, 512-bit p, 160-bit q.  Keep it secret.\n";
  } else {
    out += "# signtool public key " + KeyId(key) + ": DSA, 512-bit p, 160-bit q.\n";
  }
  out += "# Numbers are big-endian hexadecimal.\n";
  out += "p = " + Hex(key.p.get()) + "\n";
  out += "q = " + Hex(key.q.get()) + "\n";
  out += "g = " + Hex(key.g.get()) + "\n";
  if (kind == KeyKind::kPrivate) {
    char* x = BN_bn2hex(key.x.get());
    const size_t length = std::strlen(x);
    out += "x = ";
    out.append(x, length);
    out += "\n";
    OPENSSL_clear_free(x, length);
  }
  out += "y = " + Hex(key.y.get()) + "\n";
  return out;
}

std::string KeyId(const DsaKey& key) {
  std::string canonical;
  const std::pair<const char*, const BIGNUM*> numbers[] = {
      {"p", key.p.get()}, {"q", key.q.get()}, {"g", key.g.get()}, {"y", key.y.get()}};
  for (const auto& [name, value] : numbers) {
    std::string hex = Hex(value);
    const size_t first = hex.find_first_not_of('0');
    hex.erase(0, first == std::string::npos ? hex.size() - 1 : first);
    canonical += std::string(name) + "=" + hex + "\n";
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(canonical.data(), canonical.size(), digest, &length, EVP_sha256(), nullptr) != 1) return {};
  static const char kDigits[] = "0123456789abcdef";
  std::string id;
  for (int i = 0; i < 8; ++i) {
    id += kDigits[digest[i] >> 4];
    id += kDigits[digest[i] & 15];
  }
  return id;
}

Bn DigestNumber(const void* data, size_t length) {
  Sha0Context ctx;
  Sha0Init(ctx);
  Sha0UpdateLarge(data, length, ctx);
  Sha0Final(ctx);
  uint8_t bytes[20];
  Sha0DigestBytes(ctx, bytes);
  return Bn(BN_lebin2bn(bytes, sizeof bytes, nullptr));
}

bool SignDigest(const DsaKey& key, const BIGNUM* h, uint8_t signature[40], std::string& error) {
  if (!key.is_private()) {
    error = "signing needs a private key";
    return false;
  }
  BnCtx ctx(BN_CTX_new());
  const BIGNUM* p = key.p.get();
  const BIGNUM* q = key.q.get();
  Bn k = NewBn(), r = NewBn(), s = NewBn(), k_inverse = NewBn(), t = NewBn();
  BN_set_flags(k.get(), BN_FLG_CONSTTIME);
  for (;;) {
    // A uniform nonce in [1, q - 1], fresh from the CSPRNG for every signature.
    if (BN_priv_rand_range(k.get(), q) != 1) {
      error = "random generator failed";
      return false;
    }
    if (BN_is_zero(k.get())) continue;
    BN_mod_exp_mont_consttime(r.get(), key.g.get(), k.get(), p, ctx.get(), nullptr);
    BN_nnmod(r.get(), r.get(), q, ctx.get());
    if (BN_is_zero(r.get())) continue;
    // s = k^-1 (h + x r) mod q
    BN_mod_inverse(k_inverse.get(), k.get(), q, ctx.get());
    BN_mod_mul(t.get(), key.x.get(), r.get(), q, ctx.get());
    BN_mod_add(t.get(), t.get(), h, q, ctx.get());
    BN_mod_mul(s.get(), k_inverse.get(), t.get(), q, ctx.get());
    if (BN_is_zero(s.get())) continue;
    break;
  }
  BN_bn2lebinpad(r.get(), signature, 20);
  BN_bn2lebinpad(s.get(), signature + 20, 20);
  return true;
}

bool SignatureText(const DsaKey& key, const void* data, size_t length, std::string& text, std::string& error) {
  uint8_t signature[40];
  if (!SignDigest(key, DigestNumber(data, length).get(), signature, error)) return false;
  static const char kDigits[] = "0123456789ABCDEF";
  text.clear();
  for (uint8_t byte : signature) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return true;
}

}  // namespace signtool
