// SPDX-License-Identifier: ISC
// signtool, run as a program: the constants it prints are the checked-in
// ones, keygen writes a sound key without ever overwriting a file, every bad
// input is one "signtool: " line on stderr with status 1, and `sign` makes a
// signature that the verification accepts.
#include <elf.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <openssl/pem.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dsa/builtin_key.h"
#include "dsa/key_rules.h"
#include "dsa/public_key.h"
#include "dsa/reference.h"
#include "dsa/verify.h"
#include "lib/signcheck.h"
#include "signtool/dsa_keys.h"
#include "tests/dsa/bignum_util.h"
#include "tests/dsa/signing_util.h"

namespace {

namespace fs = std::filesystem;
using namespace bnutil;

const std::string kSource = SOURCE_DIR;
const std::string kPrivateKey = kSource + "/keys/development.key";
const std::string kPublicKey = kSource + "/keys/development.pub";
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
constexpr bool kAddressSanitizer = __has_feature(address_sanitizer);
#else
constexpr bool kAddressSanitizer = false;
#endif

// The private half of the compiled-in key, when the build was given it, and
// its public half.
const std::string kTestKey = TEST_PRIVATE_KEY;
const std::string kTestPublicKey = TEST_PUBLIC_KEY;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  ASSERT_TRUE(out.good()) << path;
}

struct Outcome {
  int status = -1;
  std::string out, err;
};

// Runs signtool with the arguments, its output captured in files of dir,
// standard input from the file `input` when given, its address space
// limited to `memory` bytes when not 0, and the files it writes to
// `file_size` bytes (SIGXFSZ kills it past that) when not 0.
Outcome RunSigntool(const fs::path& dir, const std::vector<std::string>& args, const fs::path& input = {},
                    rlim_t memory = 0, rlim_t file_size = 0) {
  const fs::path out_path = dir / ".stdout", err_path = dir / ".stderr";
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();  // no controlling terminal: a passphrase prompt fails at once
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(126);
    const int in = input.empty() ? -1 : open(input.c_str(), O_RDONLY);
    if (!input.empty() && (in < 0 || dup2(in, 0) < 0)) _exit(126);
    const rlimit limit{memory, memory};
    if (memory != 0 && setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
    const rlimit size_limit{file_size, file_size};
    if (file_size != 0 && setrlimit(RLIMIT_FSIZE, &size_limit) != 0) _exit(126);
    std::vector<char*> argv;
    std::string program = SIGNTOOL_PATH;
    argv.push_back(program.data());
    std::vector<std::string> copies = args;
    for (std::string& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  Outcome outcome;
  int wstatus = 0;
  if (pid < 0 || waitpid(pid, &wstatus, 0) != pid) return outcome;
  outcome.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  outcome.out = ReadFile(out_path);
  outcome.err = ReadFile(err_path);
  fs::remove(out_path);
  fs::remove(err_path);
  return outcome;
}

// The names in a directory.
std::set<std::string> Listing(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

class Signtool : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "signtool-test.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // A failure: status 1, nothing on stdout, one line on stderr that starts
  // with "signtool: " (after any warnings).  Returns that line.
  std::string ExpectFailure(const std::vector<std::string>& args, const std::string& what) {
    Outcome o = RunSigntool(dir_, args);
    while (o.err.find(": warning: ") < o.err.find('\n')) o.err.erase(0, o.err.find('\n') + 1);
    EXPECT_EQ(o.status, 1) << what << "\n" << o.err;
    EXPECT_EQ(o.out, "") << what;
    EXPECT_EQ(o.err.rfind("signtool: ", 0), 0u) << what << ": " << o.err;
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << what << ": " << o.err;
    EXPECT_TRUE(!o.err.empty() && o.err.back() == '\n') << what;
    return o.err;
  }

  fs::path dir_;
};

TEST_F(Signtool, ConstantsAreTheCheckedInSource) {
  const Outcome o = RunSigntool(dir_, {"constants", kPublicKey});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");
  EXPECT_TRUE(o.out == ReadFile(kSource + "/dsa/builtin_key.cpp"))
      << "dsa/builtin_key.cpp differs from `signtool constants keys/development.pub`";
}

// The numbers of one constant in generated source: every 0x... literal
// between "NAME[...] =" (or "NAME =") and the end of its statement.
std::vector<unsigned> Literals(const std::string& source, const std::string& name) {
  size_t at = std::string::npos;
  for (const std::string& head : {" " + name + "[", " " + name + " ="}) at = std::min(at, source.find(head));
  if (at == std::string::npos) return {};
  const size_t begin = source.find('=', at);
  const std::string body = source.substr(begin, source.find(';', begin) - begin);
  std::vector<unsigned> values;
  for (size_t hex = body.find("0x"); hex != std::string::npos; hex = body.find("0x", hex + 2)) {
    values.push_back(static_cast<unsigned>(std::stoul(body.substr(hex + 2, 8), nullptr, 16)));
  }
  return values;
}

// Little-endian digits of the given width in bits to a number.
Bn Number(const std::vector<unsigned>& digits, size_t first, size_t count, int width) {
  Bn n = Word(0);
  for (size_t i = first + count; i-- > first;) {
    BN_lshift(n.get(), n.get(), width);
    BN_add_word(n.get(), digits.at(i));
  }
  return n;
}

// Every relation between a key and the first PublicKey constant generated
// from it: the domain, its factors and constants, and each power table entry.
void ExpectConstantsMatchKey(const std::string& source, const signtool::DsaKey& key) {
  BnCtx ctx = NewCtx();
  const BIGNUM *p = key.p.get(), *q = key.q.get();
  const auto values = Literals(source, "kCompiledKey0");
  constexpr size_t kTable = size_t{kPowerTableEntries} * kPLimbs;
  ASSERT_EQ(values.size(), 32u + 10u + 2u + 10u + 10u + 2 * kTable);
  EXPECT_TRUE(Equal(Number(values, 0, 32, 16).get(), p));
  EXPECT_TRUE(Equal(Number(values, 32, 10, 16).get(), q));
  // factor * m = -1 (mod 2^16)
  EXPECT_EQ((values[42] * BN_get_word(Mod(p, Word(0x10000).get(), ctx.get()).get())) & 0xFFFF, 0xFFFFu);
  EXPECT_EQ((values[43] * BN_get_word(Mod(q, Word(0x10000).get(), ctx.get()).get())) & 0xFFFF, 0xFFFFu);
  EXPECT_TRUE(Equal(Number(values, 44, 10, 16).get(), Mod(PowerOfTwo(320).get(), q, ctx.get()).get()));
  EXPECT_TRUE(Equal(Number(values, 54, 10, 16).get(), Mod(PowerOfTwo(672).get(), q, ctx.get()).get()));

  // Entry kCombDigits * j + d - 1: the product over the bits i of d of
  // base^(2^(kCombRowBits * i + kCombColumns * j)), in Montgomery form.
  for (const auto& [base, first] : {std::pair{key.g.get(), size_t{64}}, std::pair{key.y.get(), 64 + kTable}}) {
    for (int j = 0; j < kCombBlocks; ++j) {
      for (int d = 1; d <= kCombDigits; ++d) {
        Bn power = Word(1);
        for (int i = 0; i < kCombRows; ++i) {
          if ((d >> i & 1) == 0) continue;
          const Bn factor = ModSquarings(base, kCombRowBits * i + kCombColumns * j, p, ctx.get());
          BN_mod_mul(power.get(), power.get(), factor.get(), p, ctx.get());
        }
        const size_t entry = static_cast<size_t>(kCombDigits * j + d - 1);
        EXPECT_TRUE(Equal(Number(values, first + kPLimbs * entry, kPLimbs, 16).get(),
                          MontForm(power.get(), p, ctx.get()).get()))
            << "entry " << entry;
      }
    }
  }
}

// One key generation for all that depends on it: the files, their modes,
// the soundness of the key and the constants made from it.
TEST_F(Signtool, KeygenMakesASoundKey) {
  const fs::path private_path = dir_ / "new.key", public_path = dir_ / "new.pub";
  WriteFile(dir_ / "pw", "correct horse\n");
  const std::string passphrase_option = "--passphrase-file=" + (dir_ / "pw").string();
  const Outcome o = RunSigntool(dir_, {"keygen", private_path.string(), public_path.string(), passphrase_option});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(Listing(dir_), (std::set<std::string>{"new.key", "new.pub", "pw"}));
  // The key's ID, the same from either file and stated on the first line
  // of each, so that the encrypted one needs its passphrase only to check
  // the ID; and the configure line, without the tests that need a plain key.
  const std::string id = RunSigntool(dir_, {"id", public_path.string()}).out;
  EXPECT_EQ(RunSigntool(dir_, {"id", private_path.string()}).out, id);
  EXPECT_EQ(RunSigntool(dir_, {"id", passphrase_option, private_path.string()}).out, id);
  ASSERT_EQ(id.size(), 17u) << id;
  EXPECT_NE(id, std::string(signtool::kDevelopmentKeyId) + "\n");
  EXPECT_EQ(ReadFile(public_path).rfind("# signtool public key " + id.substr(0, 16) + ": ", 0), 0u);
  EXPECT_EQ(o.out.rfind("key ID: " + id, 0), 0u) << o.out;
  EXPECT_NE(o.out.find("-DSIGNCHECK_PUBLIC_KEY=" + fs::canonical(public_path).string() +
                       " -DSIGNCHECK_KEY_SERIAL=N -DSIGNCHECK_BUILD_TESTS=OFF\n"),
            std::string::npos)
      << o.out;
  std::string restated = ReadFile(private_path);
  restated.replace(restated.find(id.substr(0, 16)), 16, signtool::kDevelopmentKeyId);
  WriteFile(dir_ / "restated.key", restated);
  WriteFile(dir_ / "wrong-pw", "wrong\n");
  ExpectFailure({"id", passphrase_option, (dir_ / "restated.key").string()}, "id, another ID stated");
  std::string restated_public = ReadFile(public_path);
  WriteFile(dir_ / "restated.pub", restated_public.replace(22, 16, signtool::kDevelopmentKeyId));
  ExpectFailure({"id", (dir_ / "restated.pub").string()}, "id, another ID stated in a public file");
  ExpectFailure({"id", "--passphrase-file", (dir_ / "wrong-pw").string(), private_path.string()},
                "id, wrong passphrase");

  // The private file is encrypted PKCS#8 that OpenSSL opens with the
  // passphrase, and only with it.
  const std::string pem = ReadFile(private_path);
  EXPECT_NE(pem.find("\n-----BEGIN ENCRYPTED PRIVATE KEY-----\n"), std::string::npos) << pem;
  for (const char* passphrase : {"correct horse", "wrong"}) {
    const std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())),
                                                        BIO_free);
    EVP_PKEY* pkey = PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, const_cast<char*>(passphrase));
    EXPECT_EQ(pkey != nullptr, passphrase[0] == 'c') << passphrase;
    EVP_PKEY_free(pkey);
  }

  struct stat st;
  ASSERT_EQ(stat(private_path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(public_path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0022, 0u) << "public file writable by others";

  signtool::DsaKey key, pub;
  std::string error;
  const signtool::PassphraseSource source{(dir_ / "pw").string()};
  ASSERT_TRUE(signtool::LoadKey(private_path.string(), signtool::KeyKind::kPrivate, key, error, &source)) << error;
  ASSERT_TRUE(signtool::LoadKey(public_path.string(), signtool::KeyKind::kPublic, pub, error)) << error;
  EXPECT_FALSE(pub.is_private());
  EXPECT_EQ(ReadFile(public_path).find("x ="), std::string::npos) << "private exponent in the public file";
  EXPECT_TRUE(Equal(key.p.get(), pub.p.get()) && Equal(key.q.get(), pub.q.get()) && Equal(key.g.get(), pub.g.get()) &&
              Equal(key.y.get(), pub.y.get()));
  EXPECT_TRUE(signtool::CheckKey(key, error)) << error;

  // The relations themselves, with BIGNUM.
  BnCtx ctx = NewCtx();
  const BIGNUM *p = key.p.get(), *q = key.q.get();
  EXPECT_EQ(BN_num_bits(p), 512);
  EXPECT_EQ(BN_num_bits(q), 160);
  EXPECT_EQ(BN_check_prime(p, ctx.get(), nullptr), 1);
  EXPECT_EQ(BN_check_prime(q, ctx.get(), nullptr), 1);
  EXPECT_TRUE(BN_is_zero(Mod(Sub(p, BN_value_one()).get(), q, ctx.get()).get())) << "q does not divide p - 1";
  for (const BIGNUM* element : {key.g.get(), key.y.get()}) {
    EXPECT_FALSE(BN_is_one(element));
    EXPECT_TRUE(BN_is_one(ModExp(element, q, p, ctx.get()).get()));
  }
  EXPECT_TRUE(Equal(ModExp(key.g.get(), key.x.get(), p, ctx.get()).get(), key.y.get()));
  EXPECT_LT(BN_cmp(key.x.get(), q), 0);
  EXPECT_FALSE(BN_is_zero(key.x.get()));

  const Outcome constants = RunSigntool(dir_, {"constants", public_path.string()});
  ASSERT_EQ(constants.status, 0) << constants.err;
  EXPECT_EQ(constants.out.rfind("// SPDX-License-Identifier: ISC\n// Generated by `signtool constants new.pub`", 0),
            0u);
  ExpectConstantsMatchKey(constants.out, key);

  // A ring of it and the development key: every ID in the section, in
  // order, the reference constants of the first key, and each key's
  // PublicKey as the key alone gives it.
  const Outcome ring = RunSigntool(dir_, {"constants", public_path.string(), kPublicKey});
  ASSERT_EQ(ring.status, 0) << ring.err;
  const std::string first_id = id.substr(0, 16), second_id(signtool::kDevelopmentKeyId);
  const std::string ids = "{\"" + first_id + "\", \"" + second_id + "\"}";
  EXPECT_NE(ring.out.find("// Generated by `signtool constants new.pub development.pub`; do not edit.\n"
                          "#include \"dsa/builtin_key.h\"\n#include \"dsa/public_key.h\"\n\n"
                          "__attribute__((section(\".signcheck_key_id\"), used, retain))\n"
                          "const char kKeyIds[2][17] = " +
                          ids + ";\n\nconst char kKeyId[17] = \"" + first_id + "\";\n"),
            std::string::npos)
      << ring.out.substr(0, 400);
  ExpectConstantsMatchKey(ring.out, key);
  const auto public_key_constant = [](const std::string& text, int index) {
    const size_t begin = text.find("constinit const PublicKey kCompiledKey" + std::to_string(index) + " = {");
    return begin == std::string::npos ? std::string() : text.substr(begin, text.find("};", begin) - begin);
  };
  const std::string alone = RunSigntool(dir_, {"constants", kPublicKey}).out;
  EXPECT_EQ(public_key_constant(ring.out, 0), public_key_constant(constants.out, 0));
  std::string renamed = public_key_constant(alone, 0);
  if (const size_t at = renamed.find("kCompiledKey0"); at != std::string::npos) renamed[at + 12] = '1';
  EXPECT_EQ(public_key_constant(ring.out, 1), renamed);
  EXPECT_NE(public_key_constant(ring.out, 1), "");
  EXPECT_NE(ring.out.find("const PublicKey* const kCompiledKeys[] = {&kCompiledKey0, &kCompiledKey1};\n"),
            std::string::npos);
  ExpectFailure({"constants", kPublicKey, public_path.string(), kPublicKey}, "constants, a key given twice");

  // A private file that others may read is signed with, with a warning.
  WriteFile(dir_ / "data", "payload\n");
  ASSERT_EQ(chmod(private_path.c_str(), 0640), 0);
  const Outcome exposed =
      RunSigntool(dir_, {"sign", private_path.string(), (dir_ / "data").string(), passphrase_option});
  EXPECT_EQ(exposed.status, 0) << exposed.err;
  EXPECT_EQ(exposed.err.rfind("signtool: sign: warning: " + private_path.string() + " is readable by others", 0), 0u)
      << exposed.err;
}

// A file name cannot add a line to the generated source: a newline and the
// backslash that would continue the comment are escaped.
TEST_F(Signtool, ConstantsEscapeTheFileName) {
  const fs::path link = dir_ / "a\nint injected;\\";
  fs::create_symlink(kPublicKey, link);
  const Outcome o = RunSigntool(dir_, {"constants", link.string()});
  ASSERT_EQ(o.status, 0) << o.err;
  const std::string header = o.out.substr(o.out.find('\n') + 1);
  EXPECT_EQ(header.substr(0, header.find('\n') + 1),
            "// Generated by `signtool constants a\\x0Aint injected;\\x5C`; do not edit.\n");
}

TEST_F(Signtool, IdAndVersion) {
  for (const std::string& key : {kPublicKey, kPrivateKey}) {
    const Outcome o = RunSigntool(dir_, {"id", key});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, std::string(signtool::kDevelopmentKeyId) + "\n") << key;
  }
  // A signcheck program names the keys compiled into it, in order (the
  // first is kKeyId); another program has no key to name.
  const Outcome program = RunSigntool(dir_, {"id", SIGNCHECK_PATH});
  EXPECT_EQ(program.status, 0) << program.err;
  std::string compiled_ids;
  for (const PublicKey* key : CompiledKeyRing()) compiled_ids += std::string(key->id) + "\n";
  EXPECT_EQ(program.out, compiled_ids);
  EXPECT_EQ(program.out.substr(0, 17), std::string(kKeyId) + "\n");
  ExpectFailure({"id", SIGNTOOL_PATH}, "a program without a key");
  const Outcome version = RunSigntool(dir_, {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "signtool " SIGNTOOL_VERSION "\n");
}

// A minimal ELF image of either class and byte order whose section table
// holds the section names and a key ID section with `content`.
std::string ElfWithKeyIdSection(bool wide, bool big_endian, const std::string& content) {
  const size_t address = wide ? 8 : 4, entry_size = wide ? sizeof(Elf64_Shdr) : sizeof(Elf32_Shdr);
  const std::string names = std::string("\0.shstrtab\0", 11) + std::string(signtool::kKeyIdSection) + '\0';
  const size_t names_at = wide ? sizeof(Elf64_Ehdr) : sizeof(Elf32_Ehdr), content_at = names_at + names.size();
  const size_t table_at = content_at + content.size();
  std::string image(table_at + 3 * entry_size, '\0');
  const auto put = [&](size_t at, size_t size, uint64_t value) {
    for (size_t i = 0; i < size; ++i) image[at + (big_endian ? size - 1 - i : i)] = static_cast<char>(value >> 8 * i);
  };
  image.replace(0, SELFMAG, ELFMAG);
  image[EI_CLASS] = wide ? ELFCLASS64 : ELFCLASS32;
  image[EI_DATA] = big_endian ? ELFDATA2MSB : ELFDATA2LSB;
  image[EI_VERSION] = EV_CURRENT;
  put(wide ? offsetof(Elf64_Ehdr, e_shoff) : offsetof(Elf32_Ehdr, e_shoff), address, table_at);
  put(wide ? offsetof(Elf64_Ehdr, e_shentsize) : offsetof(Elf32_Ehdr, e_shentsize), 2, entry_size);
  put(wide ? offsetof(Elf64_Ehdr, e_shnum) : offsetof(Elf32_Ehdr, e_shnum), 2, 3);
  put(wide ? offsetof(Elf64_Ehdr, e_shstrndx) : offsetof(Elf32_Ehdr, e_shstrndx), 2, 1);
  // Section 0 stays the null section.
  const uint64_t sections[2][3] = {{1, names_at, names.size()}, {11, content_at, content.size()}};
  for (size_t i = 0; i < 2; ++i) {
    const size_t header = table_at + (i + 1) * entry_size;
    put(header + (wide ? offsetof(Elf64_Shdr, sh_name) : offsetof(Elf32_Shdr, sh_name)), 4, sections[i][0]);
    put(header + (wide ? offsetof(Elf64_Shdr, sh_offset) : offsetof(Elf32_Shdr, sh_offset)), address, sections[i][1]);
    put(header + (wide ? offsetof(Elf64_Shdr, sh_size) : offsetof(Elf32_Shdr, sh_size)), address, sections[i][2]);
  }
  image.replace(names_at, names.size(), names);
  image.replace(content_at, content.size(), content);
  return image;
}

// Programs of every ELF class and byte order name their keys, the IDs'
// section padded past its last NUL or not (g++ for s390x pads one ID to 18
// bytes); a section with anything but 16 hex digits and a NUL, one or more
// times, is refused.
TEST_F(Signtool, IdOfProgramsForOtherCpus) {
  const std::string id = "0123456789abcdef", second = "fedcba9876543210", program = (dir_ / "program").string();
  for (const bool wide : {false, true}) {
    for (const bool big_endian : {false, true}) {
      for (const size_t padding : {size_t{0}, size_t{1}}) {
        WriteFile(program, ElfWithKeyIdSection(wide, big_endian, id + std::string(1 + padding, '\0')));
        const Outcome o = RunSigntool(dir_, {"id", program});
        EXPECT_EQ(o.out, id + "\n") << (wide ? 64 : 32) << (big_endian ? " MSB" : " LSB") << " +" << padding << ": "
                                    << o.err;
        WriteFile(program, ElfWithKeyIdSection(wide, big_endian, id + '\0' + second + std::string(1 + padding, '\0')));
        const Outcome ring = RunSigntool(dir_, {"id", program});
        EXPECT_EQ(ring.out, id + "\n" + second + "\n") << "two IDs +" << padding << ": " << ring.err;
      }
    }
  }
  for (const std::string& content :
       {id, id.substr(1) + std::string(2, '\0'), id + "0" + '\0', "0123456789ABCDEF" + std::string(1, '\0'),
        std::string(), id + '\0' + second.substr(1) + '\0', id + '\0' + second,
        id + std::string(2, '\0') + second + '\0'}) {
    WriteFile(program, ElfWithKeyIdSection(true, true, content));
    ExpectFailure({"id", program}, "key ID section of " + std::to_string(content.size()) + " bytes");
  }
}

// One key text, and what every reader of key files makes of it: the ID
// (empty when refused), or the refusal and the line it names (0: none).
struct KeyTextRow {
  const char* name;
  std::string text;
  std::string reason;
  int line = 0;
};

// The development key's public file with each "name = value" line passed
// through edit (name, hex), the comment header first.
template <typename Edit>
std::string DevelopmentKey(Edit edit) {
  std::string out = "# signtool public key: DSA, 512-bit p, 160-bit q.\n";
  std::istringstream lines(ReadFile(kPublicKey));
  for (std::string line; std::getline(lines, line);) {
    if (line.size() > 4 && line[2] == '=') out += edit(line.substr(0, 1), line.substr(4));
  }
  return out;
}

std::string Line(const std::string& name, const std::string& hex) { return name + " = " + hex + "\n"; }

std::vector<KeyTextRow> KeyTextRows() {
  const std::string key = DevelopmentKey(Line);
  const auto with = [](std::string (*edit)(const std::string&, const std::string&)) { return DevelopmentKey(edit); };
  std::string lower = key;
  std::transform(lower.begin() + 60, lower.end(), lower.begin() + 60, [](char c) { return char(std::tolower(c)); });
  const std::string q = key.substr(key.find("q = "), key.find('\n', key.find("q = ")) + 1 - key.find("q = "));
  return {
      {"plain", key, ""},
      {"crlf", with([](const std::string& n, const std::string& h) { return n + " = " + h + "\r\n"; }), ""},
      {"tabs around =", with([](const std::string& n, const std::string& h) { return n + "\t=\t" + h + " \t\n"; }), ""},
      {"lower-case hex", lower, ""},
      {"leading zeros",
       with([](const std::string& n, const std::string& h) { return Line(n, std::string(1024 - h.size(), '0') + h); }),
       ""},
      {"utf8 comment, trailing comment, no last LF",
       "# caf\xc3\xa9\n" + key.substr(0, key.size() - 1) + " # \xe2\x82\xac", ""},
      {"too many digits",
       with([](const std::string& n, const std::string& h) { return Line(n, std::string(1025 - h.size(), '0') + h); }),
       "'p' has more than 1024 digits", 2},
      {"two-faced", key + "#\x01y = 2\n", "a comment holds a control character", 6},
      {"nul in comment", key + std::string("# \0\n", 4), "a comment holds a control character", 6},
      {"bad utf8", key + "# caf\xc3\x28\n", "a comment is not valid UTF-8", 6},
      {"overlong utf8", key + "# \xc0\xaf\n", "a comment is not valid UTF-8", 6},
      {"stray continuation byte", key + "# \x80\n", "a comment is not valid UTF-8", 6},
      {"c1 control", key + "# \xc2\x85\n", "a comment holds a control character", 6},
      {"lone cr", "#\r \n" + key, "a carriage return that does not end the line", 1},
      {"pq line", "pq = 5\n" + key, "neither 'name = hex'", 1},
      {"upper-case name", "P = 5\n" + key, "neither 'name = hex'", 1},
      {"form feed around =", "p\f= 5\n" + key, "neither 'name = hex'", 1},
      {"trailing word", key + "# x\n" + "y = 5 z\n", "'y' is not a hexadecimal number", 7},
      {"twice", key + q, "'q' given twice", 6},
      {"missing", key.substr(0, key.find("y = ")), "no 'y = hex' line"},
      {"private", ReadFile(kPrivateKey), "a private key, not a public one"},
      {"pseudoprime q", ReadFile(kSource + "/tests/keys/bad/q-pseudoprime.pub"), "q is not prime"},
      {"g of wrong order",
       DevelopmentKey([](const std::string& n, const std::string& h) { return Line(n, n == "g" ? "2" : h); }),
       "g does not have order q"},
  };
}

// Every row gives the same outcome through the reader and its rules, the
// library's ring, `signtool verify --key`, `signtool id` and the reader
// configure runs; `signtool id` alone names a private key file's key.
TEST_F(Signtool, EveryKeyReaderAgrees) {
  for (const KeyTextRow& row : KeyTextRows()) {
    SCOPED_TRACE(row.name);
    const bool is_private = row.reason.rfind("a private key", 0) == 0;
    const std::string id = row.reason.empty() || is_private ? std::string(signtool::kDevelopmentKeyId) : "";
    const fs::path file = dir_ / "key.pub", written = dir_ / "written.pub";
    WriteFile(file, row.text);
    const std::string where = row.line > 0 ? ":" + std::to_string(row.line) : "";
    const std::string refusal = file.string() + where + ": " + row.reason;

    KeyNumbers numbers;
    std::string error;
    const bool read = ReadPublicKey(row.text, file.string(), numbers, error);
    EXPECT_EQ(read, row.reason.empty()) << error;
    if (!read) {
      EXPECT_EQ(error.rfind(refusal, 0), 0u) << error;
    }

    signcheck_keyring* ring = signcheck_keyring_new();
    EXPECT_EQ(signcheck_keyring_add_text(ring, row.text.data(), row.text.size()) == SIGNCHECK_OK, read);
    char message[512];
    signcheck_keyring_message(ring, message, sizeof message);
    if (!read) {
      EXPECT_EQ(std::string(message).rfind("key file <text>" + where + ": " + row.reason, 0), 0u) << message;
    }
    signcheck_keyring_free(ring);

    const Outcome verify = RunSigntool(dir_, {"verify", "--mode", "nvl", "--key", file.string(), kPublicKey});
    const std::string line_words = row.line > 0 ? ":" + std::to_string(row.line) : "";
    EXPECT_EQ(verify.err.find(file.string() + line_words + ": " + row.reason) != std::string::npos, !read)
        << verify.err;

    const Outcome by_id = RunSigntool(dir_, {"id", file.string()});
    EXPECT_EQ(by_id.out, id.empty() ? "" : id + "\n") << by_id.err;
    if (id.empty()) {
      EXPECT_NE(by_id.err.find(refusal), std::string::npos) << by_id.err;
    }

    const std::string command = std::string(KEY_READER_PATH) + " public " + file.string() + " " + written.string();
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char answer[1024] = {};
    const bool answered = std::fgets(answer, sizeof answer, pipe) != nullptr;
    EXPECT_EQ(pclose(pipe) == 0, read);
    EXPECT_TRUE(answered);
    EXPECT_EQ(std::string(answer).rfind(read ? id + "\n" : refusal, 0), 0u) << answer;
    if (read) {
      const Outcome again = RunSigntool(dir_, {"id", written.string()});
      EXPECT_EQ(again.out, id + "\n");
      EXPECT_EQ(ReadFile(written).find("x ="), std::string::npos);
    }
    fs::remove(written);
  }
}

// The private rules, which a private key file meets wherever it is read:
// 0 < x < q and y = g^x.
TEST_F(Signtool, PrivateKeyRules) {
  const std::string key = ReadFile(kPrivateKey);
  const size_t x_at = key.find("\nx = ") + 5, x_end = key.find('\n', x_at);
  const std::string q = key.substr(key.find("\nq = ") + 5, 40);
  const std::pair<std::string, std::string> rows[] = {
      {"0", "x must lie between 1 and q - 1"}, {q, "x must lie between 1 and q - 1"}, {"1", "y is not g^x mod p"}};
  for (const auto& [x, reason] : rows) {
    WriteFile(dir_ / "bad.key", key.substr(0, x_at) + x + key.substr(x_end));
    const Outcome o = RunSigntool(dir_, {"id", (dir_ / "bad.key").string()});
    EXPECT_NE(o.err.find((dir_ / "bad.key").string() + ": " + reason), std::string::npos) << x << ": " << o.err;
  }
}

// Key files are bounded; an input larger than memory fails in order.
TEST_F(Signtool, EndlessInputsFailCleanly) {
  WriteFile(dir_ / "data", "payload\n");
  ExpectFailure({"sign", "/dev/zero", (dir_ / "data").string()}, "an endless key file");
  ExpectFailure({"id", "/dev/zero"}, "an endless key file");
  if (kAddressSanitizer) GTEST_SKIP() << "AddressSanitizer needs more address space than the limit";
  const Outcome o = RunSigntool(dir_, {"sign", kPrivateKey, "/dev/zero"}, {}, rlim_t{256} << 20);
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("signtool: sign: cannot read /dev/zero: not enough memory for its content\n"), std::string::npos)
      << o.err;
}

TEST_F(Signtool, KeygenNeverOverwrites) {
  const fs::path existing = dir_ / "existing", fresh = dir_ / "fresh";
  WriteFile(existing, "keep me\n");
  ExpectFailure({"keygen", existing.string(), fresh.string()}, "private file exists");
  ExpectFailure({"keygen", fresh.string(), existing.string()}, "public file exists");
  ExpectFailure({"keygen", fresh.string(), fresh.string()}, "same file twice");
  ExpectFailure({"keygen", (dir_ / "missing" / "a.key").string(), (dir_ / "a.pub").string()}, "no such directory");
  EXPECT_EQ(ReadFile(existing), "keep me\n");
  EXPECT_EQ(Listing(dir_), std::set<std::string>{"existing"}) << "files left behind";
}

// A key file with one line replaced (or added) by `line`.
std::string KeyWith(const std::string& key_text, const std::string& name, const std::string& line) {
  std::string out;
  bool replaced = false;
  size_t start = 0;
  while (start < key_text.size()) {
    const size_t end = key_text.find('\n', start);
    const std::string current = key_text.substr(start, end - start);
    start = end == std::string::npos ? key_text.size() : end + 1;
    if (!replaced && current.rfind(name + " =", 0) == 0) {
      if (!line.empty()) out += line + "\n";
      replaced = true;
    } else {
      out += current + "\n";
    }
  }
  if (!replaced) out += line + "\n";
  return out;
}

TEST_F(Signtool, BadKeyFiles) {
  const std::string private_text = ReadFile(kPrivateKey);
  const std::string public_text = ReadFile(kPublicKey);
  ASSERT_NE(private_text.find("\nx = "), std::string::npos);

  // Another 160-bit prime: a valid size, but it does not divide p - 1.
  Bn other_q = NewBn();
  ASSERT_EQ(BN_generate_prime_ex(other_q.get(), 160, 0, nullptr, nullptr, nullptr), 1);
  BnCtx ctx = NewCtx();
  signtool::DsaKey dev;
  std::string error;
  ASSERT_TRUE(signtool::LoadKey(kPrivateKey, signtool::KeyKind::kPrivate, dev, error)) << error;
  Bn x_plus_1 = Add(dev.x.get(), BN_value_one());
  const std::string big_p = "p = C" + std::string(255, '3');  // 1024 bits

  const std::map<std::string, std::string> bad_public = {
      {"malformed line", KeyWith(public_text, "g", "g " + Hex(dev.g.get()))},
      {"unknown name", KeyWith(public_text, "z", "z = 1234")},
      {"duplicate name", KeyWith(public_text, "z", "q = " + Hex(dev.q.get()))},
      {"non-hex value", KeyWith(public_text, "q", "q = E962B479D9431F53D975ADA2562C3EB2E8A842EZ")},
      {"empty value", KeyWith(public_text, "q", "q =")},
      {"no y line", KeyWith(public_text, "y", "")},
      {"1024-bit p", KeyWith(public_text, "p", big_p)},
      {"161-bit q", KeyWith(public_text, "q", "q = 1" + Hex(dev.q.get()))},
      {"q does not divide p - 1", KeyWith(public_text, "q", "q = " + Hex(other_q.get()))},
      {"g of the wrong order", KeyWith(public_text, "g", "g = 2")},
      {"y of the wrong order", KeyWith(public_text, "y", "y = 2")},
      {"empty file", ""},
  };
  for (const auto& [what, text] : bad_public) {
    WriteFile(dir_ / "bad.pub", text);
    ExpectFailure({"constants", (dir_ / "bad.pub").string()}, what);
  }

  const std::map<std::string, std::string> bad_private = {
      {"public file where a private one is needed", public_text},
      {"x that does not match y", KeyWith(private_text, "x", "x = " + Hex(x_plus_1.get()))},
      {"x = 0", KeyWith(private_text, "x", "x = 0")},
      {"x = q", KeyWith(private_text, "x", "x = " + Hex(dev.q.get()))},
      {"non-hex x", KeyWith(private_text, "x", "x = -1")},
  };
  WriteFile(dir_ / "data", "payload\n");
  for (const auto& [what, text] : bad_private) {
    WriteFile(dir_ / "bad.key", text);
    ExpectFailure({"sign", (dir_ / "bad.key").string(), (dir_ / "data").string()}, what);
  }
  ExpectFailure({"sign", kPublicKey, (dir_ / "data").string()}, "sign with development.pub");

  ExpectFailure({"constants", (dir_ / "no-such.pub").string()}, "missing key file");
  ExpectFailure({"sign", (dir_ / "no-such.key").string(), (dir_ / "data").string()}, "missing key file");
  ExpectFailure({"sign", kPrivateKey, (dir_ / "no-such-file").string()}, "missing input file");
}

// A sound domain whose p has its top 16 bits set is refused: signcheck's
// reduction out of Montgomery form would lose a carry with it.
TEST_F(Signtool, KeysWithPNearTheTopAreRefused) {
  BnCtx ctx = NewCtx();
  Bn q = NewBn(), p = NewBn(), rem = NewBn();
  ASSERT_EQ(BN_generate_prime_ex(q.get(), 160, 0, nullptr, nullptr, nullptr), 1);
  const Bn two_q = Add(q.get(), q.get());
  const Bn floor = Sub(PowerOfTwo(512).get(), PowerOfTwo(496).get());
  do {  // p = 1 mod 2q, prime, in [2^512 - 2^496, 2^512)
    ASSERT_EQ(BN_rand_range(p.get(), PowerOfTwo(496).get()), 1);
    ASSERT_EQ(BN_add(p.get(), p.get(), floor.get()), 1);
    ASSERT_EQ(BN_mod(rem.get(), p.get(), two_q.get(), ctx.get()), 1);
    ASSERT_EQ(BN_sub(p.get(), p.get(), rem.get()), 1);
    ASSERT_EQ(BN_add_word(p.get(), 1), 1);
  } while (BN_cmp(p.get(), floor.get()) < 0 || BN_check_prime(p.get(), ctx.get(), nullptr) != 1);
  Bn cofactor = NewBn();
  ASSERT_EQ(BN_div(cofactor.get(), nullptr, Sub(p.get(), BN_value_one()).get(), q.get(), ctx.get()), 1);
  const Bn g = ModExp(Word(2).get(), cofactor.get(), p.get(), ctx.get());
  const Bn y = ModExp(g.get(), Word(12345).get(), p.get(), ctx.get());
  WriteFile(dir_ / "top.pub",
            "p = " + Hex(p.get()) + "\nq = " + Hex(q.get()) + "\ng = " + Hex(g.get()) + "\ny = " + Hex(y.get()) + "\n");
  const Outcome o = RunSigntool(dir_, {"constants", (dir_ / "top.pub").string()});
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("2^512 - 2^496"), std::string::npos) << o.err;
}

// A path that opens but cannot be read (a directory) is a failure like any
// other, for the key file and for the file to sign.
TEST_F(Signtool, UnreadablePathsFailCleanly) {
  signtool::DsaKey key;
  std::string error;
  bool loaded = true;
  EXPECT_NO_THROW(loaded = signtool::LoadKey(dir_.string(), signtool::KeyKind::kPublic, key, error));
  EXPECT_FALSE(loaded);
  ExpectFailure({"constants", dir_.string()}, "a directory as the key file");
  ExpectFailure({"sign", kPrivateKey, dir_.string()}, "a directory as the file to sign");
}

// Each usage error names what is wrong, with status 2 and nothing created.
TEST_F(Signtool, BadUsage) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{}, "missing a command"},
      {{"frobnicate"}, "unknown command 'frobnicate'"},
      {{"CONSTANTS", kPublicKey}, "unknown command 'CONSTANTS'"},
      {{"keygen"}, "keygen: missing the private key file and the public key file"},
      {{"keygen", "a.key"}, "keygen: missing the public key file"},
      {{"keygen", "a.key", "a.pub", "extra"}, "keygen: unexpected argument 'extra'"},
      {{"id"}, "id: missing the key or program file"},
      {{"constants"}, "constants: missing the public key file"},
      {{"constants", kPublicKey, kPublicKey, kPublicKey, kPublicKey, kPublicKey, kPublicKey, kPublicKey, kPublicKey,
        kPublicKey},
       "constants: at most 8 public key files, not 9"},
      {{"sign"}, "sign: missing the private key file and the input file"},
      {{"sign", kPrivateKey}, "sign: missing the input file"},
      {{"sign", kPrivateKey, kPublicKey, "extra"}, "sign: unexpected argument 'extra'"},
      {{"sign", "-o"}, "sign: -o needs a value"},
      {{"sign", kPrivateKey, kPublicKey, "--mode"}, "sign: --mode needs a value"},
      {{"sign", "--mode", "xml", kPrivateKey, kPublicKey}, "sign: unknown mode 'xml' (expected nvl, msg, lst or url)"},
      {{"sign", "--mode=nv", kPrivateKey, kPublicKey}, "sign: unknown mode 'nv' (expected nvl, msg, lst or url)"},
      {{"sign", "-x", kPrivateKey, kPublicKey}, "sign: unknown option '-x'"},
      {{"sign", kPrivateKey, "--bogus=1", kPublicKey}, "sign: unknown option '--bogus'"},
      {{"keygen", "--mode", "nvl", "a.key", "a.pub"}, "keygen: unknown option '--mode'"},
      {{"keygen", "--no-passphrase", "--passphrase-file=pw", "a.key", "a.pub"},
       "keygen: --no-passphrase and --passphrase-file exclude each other"},
      {{"verify", "--", "--mode=nvl", kPublicKey, kPublicKey}, "verify: missing --mode MODE"},
      {{"verify", "-m", "nvl", kPublicKey}, "verify: missing the public key file"},
      {{"verify", "-m", "nvl", "--key", kPublicKey}, "verify: missing the file to verify"},
      {{"verify", "-m", "nvl", "--null", kPublicKey, "x"}, "verify: --null needs --files-from FILE"},
      {{"verify", "-m", "nvl", "--files-from=-", kPublicKey, "-"},
       "verify: standard input ('-') can be read only once"},
      {{"sign", "-m", "nvl", "--files-from=list", kPrivateKey}, "sign: --files-from needs --output-dir DIR"},
      {{"sign", "-m", "nvl", "--output-dir=d", "--null", kPrivateKey, kPublicKey},
       "sign: --null needs --files-from FILE"},
      {{"sign", "--output-dir=d", kPrivateKey, kPublicKey}, "sign: --output-dir needs --mode MODE"},
      {{"sign", "-m", "nvl", "--output-dir=d", "-o", "x", kPrivateKey, kPublicKey},
       "sign: -o and --output-dir exclude each other"},
      {{"sign", "-m", "nvl", "--output-dir=d", kPrivateKey, "-"},
       "sign: --output-dir signs files, not standard input ('-')"},
  };
  for (const auto& [args, message] : cases) {
    const Outcome o = RunSigntool(dir_, args);
    EXPECT_EQ(o.status, 2) << message;
    EXPECT_EQ(o.out, "") << message;
    const std::string command = args.empty() || message.rfind(args[0] + ":", 0) != 0 ? "" : args[0] + " ";
    EXPECT_EQ(o.err, "signtool: " + message + " (see signtool " + command + "--help)\n");
  }
  for (const char* command : {"keygen", "passwd", "id", "constants", "sign", "verify"}) {
    const Outcome o = RunSigntool(dir_, {command, "--help"});
    EXPECT_EQ(o.status, 0) << command;
    EXPECT_EQ(o.out.rfind(std::string("usage: signtool ") + command + " ", 0), 0u) << o.out;
  }
  EXPECT_EQ(Listing(dir_), std::set<std::string>{}) << "bad usage created files";

  const Outcome help = RunSigntool(dir_, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("usage:"), std::string::npos);
  EXPECT_NE(help.out.find("signtool(1)"), std::string::npos);
}

// -o replaces its file only with a complete output, and "-" reads standard
// input; signing with the development key warns.
TEST_F(Signtool, SignToFileFromStandardInput) {
  const fs::path input = dir_ / "in", out = dir_ / "out.nvl";
  WriteFile(input, "url=https://example.invalid/\r\n");
  const Outcome o = RunSigntool(dir_, {"sign", "--mode", "nvl", "-o", out.string(), kPrivateKey, "-"}, input);
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err.rfind("signtool: sign: warning: signing with the development key", 0), 0u) << o.err;
  const std::string signed_text = ReadFile(out);
  EXPECT_EQ(signed_text.rfind("url=https://example.invalid/\r\nsign=", 0), 0u) << signed_text;
  struct stat st;
  ASSERT_EQ(stat(out.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0022, 0u);

  WriteFile(input, "no tagged line\r\n");
  ExpectFailure({"sign", "--mode", "nvl", "-o", out.string(), kPrivateKey, input.string()}, "refused input");
  ExpectFailure({"sign", "--mode", "nvl", "-o", (dir_ / "new.nvl").string(), kPrivateKey, input.string()},
                "refused input, new file");
  ExpectFailure({"sign", "-o", (dir_ / "no-dir" / "x").string(), kPrivateKey, input.string()}, "no directory");
  EXPECT_EQ(ReadFile(out), signed_text);
  EXPECT_EQ(Listing(dir_), (std::set<std::string>{"in", "out.nvl"})) << "files left behind";
}

// Passphrases: asked of a terminal or read from a file, never waited for;
// a wrong one writes nothing; passwd changes it in place, or removes it.
TEST_F(Signtool, Passphrases) {
  const std::string key = (dir_ / "k.key").string(), pub = (dir_ / "k.pub").string();
  const std::string old_pw = (dir_ / "old").string(), new_pw = (dir_ / "new").string();
  WriteFile(old_pw, "old one\r\nignored\n");
  WriteFile(new_pw, "new one\n");
  WriteFile(dir_ / "empty", "\n");
  WriteFile(dir_ / "long", std::string(1024, 'a') + "\n");  // refused, never cut to 1023 bytes
  const std::string no_terminal = ExpectFailure({"keygen", key, pub}, "no terminal, no file");
  EXPECT_NE(no_terminal.find("--passphrase-file"), std::string::npos) << no_terminal;
  EXPECT_NE(no_terminal.find("--no-passphrase"), std::string::npos) << no_terminal;
  ExpectFailure({"keygen", "--passphrase-file", (dir_ / "empty").string(), key, pub}, "empty passphrase");
  ExpectFailure({"keygen", "--passphrase-file", (dir_ / "long").string(), key, pub}, "1024-byte passphrase");
  EXPECT_EQ(Listing(dir_), (std::set<std::string>{"old", "new", "empty", "long"}));
  WriteFile(dir_ / "long", std::string(1023, 'a') + "\r\n");  // the longest, its CR LF not counted
  ASSERT_EQ(RunSigntool(dir_, {"keygen", "--passphrase-file", (dir_ / "long").string(), key, pub}).status, 0);
  fs::remove(key);
  fs::remove(pub);
  ASSERT_EQ(RunSigntool(dir_, {"keygen", "--passphrase-file", old_pw, key, pub}).status, 0);
  WriteFile(dir_ / "list", "url=https://example.invalid/\r\n");
  const std::string list = (dir_ / "list").string(), out = (dir_ / "list.nvl").string();
  const auto sign_with = [&](const std::string& passphrase_file) {
    return RunSigntool(dir_, {"sign", "-m", "nvl", "-o", out, "--passphrase-file", passphrase_file, key, list});
  };
  const Outcome wrong = sign_with(new_pw);
  EXPECT_EQ(wrong.status, 1);
  EXPECT_EQ(wrong.err, "signtool: sign: " + key + ": wrong passphrase\n");
  EXPECT_FALSE(fs::exists(out));
  ExpectFailure({"sign", key, list}, "an encrypted key without a terminal");

  const std::string before = ReadFile(key);
  ExpectFailure({"passwd", "--passphrase-file", new_pw, "--new-passphrase-file", old_pw, key}, "passwd, wrong");
  EXPECT_EQ(ReadFile(key), before);
  const Outcome changed =
      RunSigntool(dir_, {"passwd", "--passphrase-file", old_pw, "--new-passphrase-file", new_pw, key});
  ASSERT_EQ(changed.status, 0);
  EXPECT_EQ(changed.out, key + " has a new passphrase\n");
  EXPECT_EQ(sign_with(old_pw).status, 1);
  EXPECT_EQ(sign_with(new_pw).status, 0);
  const Outcome plain = RunSigntool(dir_, {"passwd", "--passphrase-file", new_pw, "--no-passphrase", key});
  EXPECT_EQ(plain.status, 0);
  EXPECT_EQ(plain.out, key + " is now stored without a passphrase\n");
  EXPECT_NE(plain.err.find("warning: "), std::string::npos);
  EXPECT_EQ(RunSigntool(dir_, {"sign", key, list}).status, 0) << "a plain key needs no passphrase";
  EXPECT_EQ(RunSigntool(dir_, {"passwd", "--new-passphrase-file", old_pw, key}).out, key + " is now encrypted\n");
  EXPECT_EQ(sign_with(old_pw).status, 0);
  struct stat st;
  ASSERT_EQ(stat(key.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Options may stand anywhere and modes are matched as signcheck matches
// them; -o refuses to replace its inputs or a symbolic link and keeps the
// mode of a file it replaces; swapped operands are named as such.
TEST_F(Signtool, OptionsAndOutputFiles) {
  const fs::path input = dir_ / "in", out = dir_ / "out";
  WriteFile(input, "url=https://example.invalid/\r\n");
  WriteFile(out, "old\n");
  ASSERT_EQ(chmod(out.c_str(), 0640), 0);
  const Outcome o = RunSigntool(dir_, {"sign", kPrivateKey, "-o", out.string(), input.string(), "--mode=NVList"});
  ASSERT_EQ(o.status, 0) << o.err;
  struct stat st;
  ASSERT_EQ(stat(out.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(RunSigntool(dir_, {"verify", kPublicKey, "-m", "nVl", "--", out.string()}).status, 0);
  EXPECT_EQ(RunSigntool(dir_, {"verify", "-m", "msg", kPublicKey, out.string()}).status, 1);

  fs::create_hard_link(input, dir_ / "same-as-input");
  fs::create_symlink(out, dir_ / "link");
  const std::string signed_text = ReadFile(out);
  ExpectFailure({"sign", "-o", (dir_ / "same-as-input").string(), kPrivateKey, input.string()}, "OUT is the input");
  ExpectFailure({"sign", "-o", kPrivateKey, kPrivateKey, input.string()}, "OUT is the key");
  ExpectFailure({"sign", "-o", (dir_ / "link").string(), kPrivateKey, input.string()}, "OUT is a symbolic link");
  EXPECT_EQ(ReadFile(input), "url=https://example.invalid/\r\n");
  EXPECT_EQ(ReadFile(out), signed_text);
  const Outcome swapped = RunSigntool(dir_, {"sign", input.string(), kPrivateKey});
  EXPECT_EQ(swapped.err, "signtool: sign: " + input.string() + " is not a key file, but " + kPrivateKey +
                             " is: the key file comes first (signtool sign KEY_FILE FILE)\n");
}

// A replaced file keeps its owner, group and permission bits, less setuid;
// what is not a regular file, and the passphrase file, are never replaced.
TEST_F(Signtool, ReplacedFilesKeepOwnerAndSpecialFilesStay) {
  const fs::path input = dir_ / "in", out = dir_ / "out", key = dir_ / "k.key", fifo = dir_ / "fifo";
  WriteFile(input, "url=https://example.invalid/\r\n");
  WriteFile(out, "old\n");
  fs::copy_file(kPrivateKey, key);
  ASSERT_EQ(chmod(out.c_str(), 04751), 0);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  std::vector<fs::path> special = {fifo};
  if (geteuid() == 0) {
    ASSERT_EQ(chown(out.c_str(), 4242, 4343), 0);
    ASSERT_EQ(chown(key.c_str(), 4242, 4343), 0);
    ASSERT_EQ(mknod((dir_ / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    special.push_back(dir_ / "null");
  }
  for (const fs::path& path : special) {
    ExpectFailure({"sign", "-m", "nvl", "-o", path.string(), kPrivateKey, input.string()}, path.string());
    EXPECT_FALSE(fs::is_regular_file(path)) << path;
  }
  WriteFile(dir_ / "pw", "pw\n");
  const std::string pw = (dir_ / "pw").string();
  ExpectFailure({"sign", "-m", "nvl", "--passphrase-file", pw, "-o", pw, kPrivateKey, input.string()}, "OUT is pw");
  EXPECT_EQ(ReadFile(pw), "pw\n");
  ASSERT_EQ(RunSigntool(dir_, {"sign", "-m", "nvl", "-o", out.string(), kPrivateKey, input.string()}).status, 0);
  ASSERT_EQ(RunSigntool(dir_, {"passwd", "--no-passphrase", key.string()}).status, 0);
  struct stat st;
  ASSERT_EQ(stat(out.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0751u);
  if (geteuid() != 0) GTEST_SKIP() << "only root can give files to others";
  EXPECT_EQ(st.st_uid, 4242u);
  EXPECT_EQ(st.st_gid, 4343u);
  ASSERT_EQ(stat(key.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 4242u);
  EXPECT_EQ(st.st_gid, 4343u);
}

// A process killed while it writes (here by SIGXFSZ, past a file size
// limit) leaves the old file as it was and no temporary file behind.
TEST_F(Signtool, KilledWhileWritingLeavesNothing) {
  const fs::path key = dir_ / "k.key", input = dir_ / "in", out = dir_ / "out";
  ASSERT_EQ(RunSigntool(dir_, {"keygen", "--no-passphrase", key.string(), (dir_ / "k.pub").string()}).status, 0);
  const std::string key_text = ReadFile(key);
  WriteFile(input, "url=https://example.invalid/" + std::string(400, 'a') + "\r\n");
  WriteFile(out, "old\n");
  const std::set<std::string> files = Listing(dir_);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"passwd", "--no-passphrase", key.string()},
        {"sign", "-m", "nvl", "-o", out.string(), key.string(), input.string()},
        {"sign", "-m", "nvl", "-o", (dir_ / "new").string(), key.string(), input.string()}}) {
    const Outcome o = RunSigntool(dir_, args, {}, 0, 300);
    EXPECT_EQ(o.status, 128 + SIGXFSZ) << args[0] << ": " << o.err;
    EXPECT_EQ(Listing(dir_), files) << args[0];
  }
  EXPECT_EQ(ReadFile(key), key_text);
  EXPECT_EQ(ReadFile(out), "old\n");
}

// --output-dir signs each file under its own name with one key load; a
// refused input is named and the others go on; clashing names and an
// output that is an input stop it before anything is written.
TEST_F(Signtool, SignIntoDirectory) {
  const fs::path out = dir_ / "out";
  fs::create_directories(dir_ / "a");
  fs::create_directories(out);
  WriteFile(dir_ / "a" / "one", "url=https://one.invalid/\r\n");
  WriteFile(dir_ / "a" / "bad", "no tagged line\r\n");
  WriteFile(dir_ / "two", "url=https://two.invalid/\r\n");
  const std::string one = (dir_ / "a" / "one").string(), bad = (dir_ / "a" / "bad").string();
  const std::string two = (dir_ / "two").string();
  const Outcome o = RunSigntool(dir_, {"sign", "--mode=nvl", "--output-dir", out.string(), kPrivateKey, one, bad, two});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "signed 2 of 3 files into " + out.string() + "\n");
  EXPECT_EQ(o.err.substr(o.err.find('\n') + 1).rfind("signtool: sign: " + bad + ": ", 0), 0u) << o.err;
  EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 2) << o.err;
  EXPECT_EQ(Listing(out), (std::set<std::string>{"one", "two"}));
  for (const char* name : {"one", "two"}) {
    EXPECT_EQ(RunSigntool(dir_, {"verify", "-m", "nvl", kPublicKey, (out / name).string()}).status, 0) << name;
  }
  fs::remove_all(out);
  fs::create_directories(out);
  ExpectFailure({"sign", "-m", "nvl", "--output-dir", out.string(), kPrivateKey, one, (dir_ / "one").string()},
                "two inputs of one name");
  ExpectFailure({"sign", "-m", "nvl", "--output-dir", (dir_ / "a").string(), kPrivateKey, two, one},
                "an output that is its input");
  EXPECT_EQ(Listing(out), std::set<std::string>{});
  EXPECT_EQ(ReadFile(one), "url=https://one.invalid/\r\n");
}

// A batch killed at any moment, SIGKILL or SIGTERM, leaves each output
// whole or absent, never a part-written file under its name nor a
// temporary file beside it; replaced outputs are the old file or a whole
// new one.
TEST_F(Signtool, KilledBatchLeavesWholeOutputsOnly) {
  constexpr int kFiles = 200;
  const fs::path in = dir_ / "in", out = dir_ / "out";
  fs::create_directories(in);
  std::vector<std::string> args = {"sign", "-m", "nvl", "--output-dir", out.string(), kPrivateKey};
  std::set<std::string> names;
  for (int i = 0; i < kFiles; ++i) {
    std::string name = "f";  // built without the concatenation g++ 12 misreads at -O3
    name += std::to_string(i);
    WriteFile(in / name, "url=https://example.invalid/" + name + "\r\n");
    args.push_back((in / name).string());
    names.insert(name);
  }
  fs::create_directories(out);
  const auto began = std::chrono::steady_clock::now();
  ASSERT_EQ(RunSigntool(dir_, args).status, 0);
  const auto whole_run =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - began);
  // Under a limit of 100 open files a batch holds 36: the 200 go in six.
  const auto start = [&] {
    const pid_t pid = fork();
    if (pid == 0) {
      const int null = open("/dev/null", O_WRONLY);
      const rlimit files{100, 100};
      if (null < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0 || setrlimit(RLIMIT_NOFILE, &files) != 0) _exit(126);
      std::vector<char*> argv;
      std::string program = SIGNTOOL_PATH;
      argv.push_back(program.data());
      for (std::string& arg : args) argv.push_back(arg.data());
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    return pid;
  };
  std::mt19937 rng(29);
  for (int round = 0; round < 8; ++round) {
    const bool replacing = round % 2 == 1;  // SIGTERM, whose handler removes a temporary name
    fs::remove_all(out);
    fs::create_directories(out);
    if (replacing) {
      for (const std::string& name : names) WriteFile(out / name, "old\n");
    }
    const pid_t pid = start();
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % static_cast<unsigned>(whole_run.count() + 1)));
    kill(pid, replacing ? SIGTERM : SIGKILL);
    ASSERT_EQ(waitpid(pid, nullptr, 0), pid);
    std::vector<std::string> check = {"verify", "-m", "nvl", kPublicKey};
    for (const std::string& name : Listing(out)) {
      ASSERT_TRUE(names.count(name)) << "round " << round << ": " << name << " left behind";
      if (ReadFile(out / name) != "old\n") check.push_back((out / name).string());
    }
    if (check.size() > 4) {
      EXPECT_EQ(RunSigntool(dir_, check).status, 0) << "round " << round;
    }
    if (replacing) {
      EXPECT_EQ(Listing(out), names) << "round " << round << ": an old output went missing";
    }
  }
  // Left to finish, the batch replaces every old output, keeping its mode.
  ASSERT_EQ(chmod((out / "f7").c_str(), 0666), 0);  // bits the umask would drop from a new file
  const pid_t pid = start();
  int wstatus = -1;
  ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);
  EXPECT_EQ(wstatus, 0);
  EXPECT_EQ(Listing(out), names);
  std::vector<std::string> check = {"verify", "-m", "nvl", kPublicKey};
  for (const std::string& name : names) check.push_back((out / name).string());
  EXPECT_EQ(RunSigntool(dir_, check).status, 0);
  struct stat st;
  ASSERT_EQ(stat((out / "f7").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666u);
}

// Many files in one call: --files-from names them one a line or with
// --null as find -print0 does, any byte but the separator in a name;
// verify names each refused file and sums up, status 1 if any is refused.
TEST_F(Signtool, ManyFilesSignAndVerify) {
  const fs::path in = dir_ / "in", out = dir_ / "out";
  fs::create_directories(in);
  fs::create_directories(out);
  const std::vector<std::string> names = {"plain", "with space", "new\nline", "cr\r", "-dash"};
  std::string null_list;
  for (const std::string& name : names) {
    WriteFile(in / name, "url=https://example.invalid/" + std::to_string(name.size()) + "\r\n");
    null_list += (in / name).string() + '\0';
  }
  WriteFile(dir_ / "list0", null_list);
  const Outcome o =
      RunSigntool(dir_, {"sign", "-m", "nvl", "--output-dir", out.string(), "--files-from", "-", "--null", kPrivateKey},
                  dir_ / "list0");
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "signed 5 of 5 files into " + out.string() + "\n");
  EXPECT_EQ(Listing(out), std::set<std::string>(names.begin(), names.end()));

  WriteFile(out / "unsigned", "url=https://example.invalid/\r\n");
  std::string lines = "\n" + (out / "plain").string() + "\n" + (out / "unsigned").string() + "\n\n" +
                      (out / "missing").string() + "\n" + (out / "-dash").string();
  WriteFile(dir_ / "list", lines);
  const struct {
    std::vector<std::string> args;
    std::string out;
    std::vector<fs::path> refused;
  } cases[] = {
      {{"--key", kPublicKey, "--files-from", (dir_ / "list").string()},
       "4 files checked: 2 accepted, 2 refused\n",
       {out / "unsigned", out / "missing"}},
      {{"--files-from", (dir_ / "list0").string(), "--null", kPublicKey, (out / "plain").string()},
       "6 files checked: 1 accepted, 5 refused\n",
       {in / "plain", in / "with space", in / "new\nline", in / "cr\r", in / "-dash"}},
      {{"--key", kPublicKey, (out / "plain").string(), (out / "cr\r").string()},
       "2 files checked: 2 accepted, 0 refused\n",
       {}},
      {{kPublicKey, (out / "unsigned").string()}, "", {out / "unsigned"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"verify", "-m", "nvl"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome v = RunSigntool(dir_, args);
    EXPECT_EQ(v.status, c.refused.empty() ? 0 : 1) << c.out << v.err;
    EXPECT_EQ(v.out, c.out);
    std::string expected;
    for (const fs::path& file : c.refused) {
      expected += "signtool: verify: ";
      expected += file.filename() == "missing"
                      ? "Error: can not read file '" + file.string() + "' - No such file or directory"
                      : "Error: file " + file.string() + " does not contain a valid Norvu signature.";
      expected += "\n";
    }
    EXPECT_EQ(v.err, expected) << c.out;
  }

  WriteFile(dir_ / "empty", "\n\n");
  WriteFile(dir_ / "nul", "a\nb" + std::string(1, '\0') + "\n");
  const std::vector<std::string> sign = {"sign", "-m", "nvl", "--output-dir", out.string(), kPrivateKey};
  for (const auto& [list, message] : std::vector<std::pair<std::string, std::string>>{
           {"empty", " names no file"}, {"nul", " holds a NUL byte: give --null for a NUL-separated list"}}) {
    std::vector<std::string> args = sign;
    args.insert(args.end(), {"--files-from", (dir_ / list).string()});
    EXPECT_EQ(ExpectFailure(args, list), "signtool: sign: the list " + (dir_ / list).string() + message + "\n");
  }
  WriteFile(dir_ / "dash", "-\n");
  const Outcome twice =
      RunSigntool(dir_, {"verify", "-m", "nvl", "--key", kPublicKey, "--files-from", (dir_ / "dash").string(), "-"});
  EXPECT_EQ(twice.status, 2) << "standard input named twice, once in the list";
  EXPECT_NE(twice.err.find("standard input ('-') can be read only once"), std::string::npos) << twice.err;
  const std::string no_dir = ExpectFailure(
      {"sign", "-m", "nvl", "--output-dir", "", kPrivateKey, (in / "plain").string()}, "an empty output directory");
  EXPECT_EQ(no_dir, "signtool: sign: cannot use the output directory '': No such file or directory\n");
  ExpectFailure({"sign", "-m", "nvl", "-o", "", kPrivateKey, (in / "plain").string()}, "an empty output file");
}

// Reads a terminal's output until the program on it ends.
std::string ReadTerminal(int master) {
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return text;  // EIO once the last writer has gone
    text.append(buffer, static_cast<size_t>(n));
  }
}

// The progress line appears on a terminal, and only once the batch has run
// a second (an input that is a FIFO holds it up), and the summary takes its
// place; off a terminal nothing extra is written.
TEST_F(Signtool, ProgressOnATerminalOnly) {
  const fs::path out = dir_ / "out", fifo = dir_ / "slow";
  fs::create_directories(out);
  WriteFile(dir_ / "a", "url=https://a.invalid/\r\n");
  WriteFile(dir_ / "c", "url=https://c.invalid/\r\n");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::vector<std::string> args = {SIGNTOOL_PATH,  "sign",
                                   "-m",           "nvl",
                                   "--output-dir", out.string(),
                                   kPrivateKey,    (dir_ / "a").string(),
                                   fifo.string(),  (dir_ / "c").string()};
  const auto feed_slowly = [&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1300));
    WriteFile(fifo, "url=https://slow.invalid/\r\n");
  };
  for (const bool slow : {true, false}) {
    std::thread feeder;
    if (slow) feeder = std::thread(feed_slowly);
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
      std::vector<char*> argv;
      for (std::string& arg : args) argv.push_back(arg.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    ASSERT_GT(pid, 0);
    const std::string shown = ReadTerminal(master);
    close(master);
    int wstatus = 0;
    ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);
    if (feeder.joinable()) feeder.join();
    EXPECT_EQ(wstatus, 0) << shown;
    const size_t line = shown.find("\rsigned 2 of 3 files, ");
    if (slow) {
      ASSERT_NE(line, std::string::npos) << shown;
      EXPECT_NE(shown.find(" files/s\033[K\r\033[Ksigned 3 of 3 files into ", line), std::string::npos) << shown;
    } else {
      EXPECT_EQ(shown.find("files/s"), std::string::npos) << shown;
    }
    if (slow) args.erase(args.begin() + 8);  // then a quick batch, without the FIFO
  }
  args.insert(args.begin() + 8, fifo.string());
  std::thread feeder(feed_slowly);
  const Outcome o = RunSigntool(dir_, {args.begin() + 1, args.end()});
  feeder.join();
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err.find('\r'), std::string::npos) << o.err;
  EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << "the development key's warning alone: " << o.err;
}

// `sign` end to end: its text is the signature of the file's exact bytes.
TEST_F(Signtool, SignedFilesVerify) {
  if (kTestKey.empty()) GTEST_SKIP() << "no SIGNCHECK_TEST_PRIVATE_KEY for the compiled-in key";
  std::mt19937_64 rng(50);
  std::string content = "url=https://example.invalid/a\r\nurl=b\n";
  content += std::string("\0\xff\r\n", 4);
  for (int i = 0; i < 3000; ++i) content += static_cast<char>(rng());
  for (const std::string& text : {content, std::string()}) {
    WriteFile(dir_ / "file", text);
    const Outcome o = RunSigntool(dir_, {"sign", kTestKey, (dir_ / "file").string()});
    ASSERT_EQ(o.status, 0) << o.err;
    ASSERT_EQ(o.out.size(), 81u) << o.out;
    EXPECT_EQ(o.out.back(), '\n');
    signing::Signature sig;
    ASSERT_TRUE(signing::DecodeHex(o.out.substr(0, 80), sig)) << o.out;
    EXPECT_EQ(VerifySignature(text.data(), static_cast<int>(text.size()), kVerifyKey, sig.data()), kVerifyOk);
    const std::string changed = text + " ";
    EXPECT_EQ(VerifySignature(changed.data(), static_cast<int>(changed.size()), kVerifyKey, sig.data()),
              kVerifyMismatch);
  }
}

// A signature over a line's bytes up to a NUL in it does not make the line
// signed: signtool verify and signcheck both refuse the file.
TEST_F(Signtool, VerifyRefusesANulInASignedLine) {
  if (kTestKey.empty()) GTEST_SKIP() << "no SIGNCHECK_TEST_PRIVATE_KEY for the compiled-in key";
  WriteFile(dir_ / "counted", "url=https://example.invalid/");
  const Outcome sig = RunSigntool(dir_, {"sign", kTestKey, (dir_ / "counted").string()});
  ASSERT_EQ(sig.status, 0) << sig.err;
  const fs::path file = dir_ / "list.nvl";
  WriteFile(file,
            "url=https://example.invalid/" + std::string(1, '\0') + "evil/\r\nsign=" + sig.out.substr(0, 80) + "\r\n");
  const Outcome verified = RunSigntool(dir_, {"verify", "--mode", "nvl", kTestPublicKey, file.string()});
  EXPECT_EQ(verified.err,
            "signtool: verify: Error: file " + file.string() + " does not contain a valid Norvu signature.\n");
  const std::string command = std::string(SIGNCHECK_PATH) + " nvl " + file.string() + " > /dev/null";
  EXPECT_NE(std::system(command.c_str()), 0) << "signcheck accepted the file";
}

// verify checks against every key given (--key, and a first operand), as
// signcheck with those keys compiled in: any one of them will do.  A key
// file that does not load stops it with its name and the reason.
TEST_F(Signtool, VerifyAgainstSeveralKeys) {
  const std::string other_key = (dir_ / "other.key").string(), other = (dir_ / "other.pub").string();
  ASSERT_EQ(RunSigntool(dir_, {"keygen", "--no-passphrase", other_key, other}).status, 0);
  const fs::path input = dir_ / "in", file = dir_ / "signed.msg";
  WriteFile(input, "msg=hello\r\n");
  ASSERT_EQ(RunSigntool(dir_, {"sign", "-m", "msg", "-o", file.string(), kPrivateKey, input.string()}).status, 0);

  for (const std::vector<std::string>& keys : {std::vector<std::string>{"--key", other, "--key", kPublicKey},
                                               std::vector<std::string>{"--key", kPublicKey, "--key", other}}) {
    std::vector<std::string> args = {"verify", "-m", "msg"};
    args.insert(args.end(), keys.begin(), keys.end());
    args.push_back(file.string());
    const Outcome o = RunSigntool(dir_, args);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out + o.err, "");
  }
  EXPECT_EQ(ExpectFailure({"verify", "-m", "msg", "--key", other, file.string()}, "a key that did not sign"),
            "signtool: verify: Error: file " + file.string() + " does not contain a valid Norvu signature.\n");
  // With --key, every operand is a file to check: a key file among them is
  // refused as one, never added to the keys.
  const Outcome mixed = RunSigntool(dir_, {"verify", "-m", "msg", other, "--key", kPublicKey, file.string()});
  EXPECT_EQ(mixed.status, 1);
  EXPECT_EQ(mixed.out, "2 files checked: 1 accepted, 1 refused\n");
  EXPECT_EQ(mixed.err, "signtool: verify: Error: file " + other + " does not contain a valid Norvu signature.\n");
  std::vector<std::string> nine = {"verify", "-m", "msg"};
  for (int i = 0; i < 9; ++i) nine.insert(nine.end(), {"--key", kPublicKey});
  nine.push_back(file.string());
  EXPECT_EQ(RunSigntool(dir_, nine).status, 2) << "a ring holds 8 keys";

  const std::string bad = kSource + "/tests/keys/bad/g-one.pub";
  for (const std::string& key : {bad, kPrivateKey, (dir_ / "missing.pub").string()}) {
    const std::string err =
        ExpectFailure({"verify", "-m", "msg", "--key", kPublicKey, "--key", key, file.string()}, "the key file " + key);
    EXPECT_NE(err.find(key + ": "), std::string::npos) << err;
  }
}

}  // namespace
